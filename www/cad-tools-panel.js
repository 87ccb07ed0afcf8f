// The CAD panel of the editor: pick modes, the face and edge lists, the
// kernel status with its progress bar and stop button, and the dialogs of
// the exact operations (fillet and chamfer, features on a face, join and
// subtract, shell, draft, loft). Every text is inserted as text.

import { h } from './app-dom.js';
import { formatFixed, formatNumber, parseNumber, plural } from './format.js';
import { isMeshLike } from './cad-schema.js';
import { edgeLimit, rangeText } from './cad-tools-ops.js';
import { loadFont, textLoops } from './cad-tools-text.js';
import { faceOutline, setupFaceView } from './cad-tools-face-view.js';

const MODES = [['body', 'Těleso'], ['face', 'Plocha'], ['edge', 'Hrana']];
const MAX_LISTED_EDGES = 150;

const button = (id, text, props = {}) => h('button', { id, type: 'button', class: 'button small', text, ...props });
const numberField = (id, label, value) => h('label', { class: 'prop-field' }, h('span', { text: label }),
  h('input', { id, type: 'text', inputmode: 'decimal', value: String(value).replace('.', ',') }));
const valueOf = (root, id) => parseNumber(root.querySelector(`#${id}`).value);

function dialog(id, title, ...content) {
  const status = h('p', { class: 'dialog-status', role: 'status', id: `${id}-status` });
  const box = h('dialog', { id, class: 'dialog cad-dialog', 'aria-label': title },
    h('h2', { class: 'dialog-title', text: title, id: `${id}-title` }), ...content, status);
  return { box, status, title: box.querySelector('h2') };
}

/*
 * setupCADPanel(panel, tools, { current, getBodies, toast })
 * → { render }. `tools` is the table of setupCADTools.
 */
export function setupCADPanel(panel, tools, { current, getBodies, toast }) {
  const modeButtons = MODES.map(([mode, text]) => {
    const b = button(`cad-mode-${mode}`, text, { 'aria-pressed': 'false', 'data-mode': mode });
    b.addEventListener('click', () => tools.enterMode(mode));
    return b;
  });
  const summary = h('p', { id: 'cad-summary', class: 'list-note' });
  const selection = h('p', { id: 'cad-selection', class: 'list-note' });
  const faceList = h('ul', { id: 'cad-faces', class: 'cad-list' });
  const edgeList = h('ul', { id: 'cad-edges', class: 'cad-list' });
  const status = h('p', { id: 'cad-status', class: 'editor-status', 'aria-live': 'polite' });
  const progress = h('progress', { id: 'cad-progress', class: 'cad-progress' });
  const stop = button('cad-stop', 'Zastavit výpočet');
  stop.addEventListener('click', () => tools.stop());
  const actions = {
    fillet: button('cad-fillet', 'Zaoblit'),
    chamfer: button('cad-chamfer', 'Srazit'),
    sketch: button('cad-feature-sketch', 'Skica na ploše'),
    pocket: button('cad-feature-pocket', 'Kapsa / výřez'),
    hole: button('cad-feature-hole', 'Průchozí díra'),
    text: button('cad-feature-text', 'Text na plochu'),
    boolean: button('cad-boolean', 'Spojit / odečíst'),
    shell: button('cad-shell', 'Skořepina'),
    draft: button('cad-draft', 'Úkos boků'),
    loft: button('cad-loft', 'Přechod (loft)'),
  };

  // ------------------------------------------------------------ fillet, chamfer
  let edgeKind = 'fillet';
  const edge = dialog('cad-edge-dialog', 'Zaoblit hrany',
    h('p', { id: 'cad-edge-range', class: 'list-note' }),
    numberField('cad-edge-size', 'Poloměr (mm)', 1),
    h('p', { class: 'list-note', text: 'Zadej velikost. Použít změnu spočítá a uloží, náhled si můžeš zobrazit předem.' }),
    h('div', { class: 'dialog-actions' }, button('cad-edge-preview', 'Zobrazit náhled'), button('cad-edge-apply', 'Použít'),
      button('cad-edge-close', 'Zavřít')));
  const edgeSize = edge.box.querySelector('#cad-edge-size');
  const edgeRun = async (fn, busyText) => {
    edge.status.textContent = busyText;
    try {
      const done = await fn(edgeKind, parseNumber(edgeSize.value));
      if (done === true && fn === tools.previewEdges) edge.status.textContent = 'Náhled připravený. Táhni po modelu pro otočení. Zobrazit náhled tě vrátí k hraně.';
      else if (done === true) closeEdge(true);
      else if (edge.status.textContent === busyText) edge.status.textContent = panel.querySelector('#cad-error')?.textContent ?? '';
    } catch (e) {
      edge.status.textContent = e.message;
    }
  };
  edge.box.querySelector('#cad-edge-preview').addEventListener('click', () => edgeRun(tools.previewEdges, 'Počítám náhled…'));
  edge.box.querySelector('#cad-edge-apply').addEventListener('click', () => edgeRun(tools.applyEdges, 'Počítám úpravu hran…'));
  edge.box.querySelector('#cad-edge-close').addEventListener('click', () => closeEdge(false));
  edgeSize.addEventListener('input', () => {
    tools.sizeTyped();
    edge.status.textContent = '';
  });
  function openEdge(kind) {
    const body = current();
    const edges = tools.selectedEdges(body);
    if (!body || !edges.length) {
      toast('Nejdřív vyber hrany dílu.');
      return;
    }
    edgeKind = kind;
    edge.title.textContent = kind === 'fillet' ? 'Zaoblit hrany' : 'Srazit hrany';
    edge.box.querySelector('label span').textContent = kind === 'fillet' ? 'Poloměr (mm)' : 'Velikost sražení (mm)';
    edge.box.querySelector('#cad-edge-range').textContent = `Vybráno hran: ${edges.length} · Rozsah: ${rangeText(edgeLimit(body, edges))}`;
    edge.status.textContent = '';
    tools.setEdgeDialog(true);
    document.dispatchEvent(new CustomEvent('plaxitor:phone-panel', { detail: { open: false } }));
    edge.box.show();
  }
  function closeEdge(succeeded) {
    if (!succeeded && tools.isWorking()) tools.stop();
    tools.setEdgeDialog(false);
    edge.box.close();
  }
  actions.fillet.addEventListener('click', () => openEdge('fillet'));
  actions.chamfer.addEventListener('click', () => openEdge('chamfer'));

  // ------------------------------------------------------------ features on a face
  let textOutline = null;
  let textTimer = null;
  const feature = dialog('cad-feature-dialog', 'Skica na ploše',
    h('label', { class: 'prop-field' }, h('span', { text: 'Režim' }),
      h('select', { id: 'cad-feature-mode' }, h('option', { value: 'add', text: 'Přidat' }), h('option', { value: 'cut', text: 'Vyříznout' }))),
    h('label', { class: 'prop-field' }, h('span', { text: 'Profil' }),
      h('select', { id: 'cad-feature-profile' }, h('option', { value: 'rectangle', text: 'Obdélník' }), h('option', { value: 'circle', text: 'Kruh' }),
        h('option', { value: 'text', text: 'Text' }))),
    h('label', { class: 'prop-field' }, h('span', { text: 'Text' }), h('input', { id: 'cad-feature-words', type: 'text', maxlength: 40 })),
    numberField('cad-feature-width', 'Šířka / průměr (0,1–1 000 mm)', 20),
    numberField('cad-feature-height', 'Výška profilu (0,1–1 000 mm)', 15),
    numberField('cad-feature-depth', 'Hloubka / vytažení (0,1–1 000 mm)', 5),
    numberField('cad-feature-u', 'Posun U po ploše (mm)', 0),
    numberField('cad-feature-v', 'Posun V po ploše (mm)', 0),
    h('label', { class: 'check' }, h('input', { id: 'cad-feature-through', type: 'checkbox' }), h('span', { text: 'Řez skrz celé těleso' })),
    h('canvas', { id: 'cad-feature-view', class: 'cad-face-view', width: 600, height: 360, 'aria-label': 'Pohled kolmo na plochu' }),
    h('div', { class: 'dialog-actions' }, button('cad-feature-apply', 'Vytvořit'), button('cad-feature-close', 'Zavřít')));
  const f$ = (id) => feature.box.querySelector(`#cad-feature-${id}`);
  // The view shows the profile where the fields put it; a drag on it writes the fields.
  const faceView = setupFaceView(f$('view'), {
    read: () => {
      const profile = f$('profile').value;
      return {
        profile, u: valueOf(feature.box, 'cad-feature-u'), v: valueOf(feature.box, 'cad-feature-v'), loops: textOutline?.loops,
        width: valueOf(feature.box, 'cad-feature-width'), depth: valueOf(feature.box, 'cad-feature-height'),
      };
    },
    write: (values) => {
      for (const [key, id] of [['u', 'u'], ['v', 'v'], ['width', 'width'], ['depth', 'height']]) {
        if (values[key] !== undefined) f$(id).value = formatNumber(values[key], 3, { group: false });
      }
    },
  });
  function syncFeature() {
    const profile = f$('profile').value, cut = f$('mode').value === 'cut';
    f$('width').disabled = profile === 'text';
    f$('height').disabled = profile === 'circle';
    f$('through').disabled = !cut;
    if (!cut) f$('through').checked = false;
    f$('depth').disabled = f$('through').checked;
    f$('words').closest('label').hidden = profile !== 'text';
  }
  function outlineText() {
    clearTimeout(textTimer);
    textOutline = null;
    textTimer = setTimeout(async () => {
      try {
        await loadFont();
        textOutline = textLoops(f$('words').value, valueOf(feature.box, 'cad-feature-height'));
        f$('width').value = formatFixed(textOutline.width, 1);
        feature.status.textContent = '';
        faceView.draw();
      } catch (e) {
        feature.status.textContent = e.message;
      }
    }, 150);
  }
  for (const id of ['mode', 'profile', 'through']) f$(id).addEventListener('change', () => {
    syncFeature();
    if (f$('profile').value === 'text') outlineText();
  });
  for (const id of ['words', 'height']) f$(id).addEventListener('input', () => f$('profile').value === 'text' && outlineText());
  for (const id of ['mode', 'profile', 'width', 'height', 'u', 'v']) f$(id).addEventListener(id === 'mode' || id === 'profile' ? 'change' : 'input', () => faceView.draw());
  function openFeature(kind) {
    const face = tools.selectedFace();
    if (!face) {
      toast(tools.faceIndex() === null ? 'Nejdřív klikni na plochu dílu ve 3D, pak zvol operaci.' : 'Na tuhle plochu nejde kreslit – vyber rovnou plochu.');
      return;
    }
    if (face.type !== 'PLANE') {
      toast('Na tuhle plochu nejde kreslit – vyber rovnou plochu.');
      return;
    }
    feature.title.textContent = `Skica na ploše ${tools.faceIndex() + 1}`;
    f$('mode').value = kind === 'sketch' ? 'add' : 'cut';
    f$('profile').value = kind === 'hole' ? 'circle' : kind === 'text' ? 'text' : 'rectangle';
    f$('through').checked = kind === 'hole';
    f$('width').value = kind === 'hole' ? '8' : '20';
    f$('height').value = kind === 'text' ? '8' : '15';
    f$('depth').value = kind === 'text' ? '1' : '5';
    f$('u').value = '0';
    f$('v').value = '0';
    feature.status.textContent = '';
    syncFeature();
    if (kind === 'text') outlineText();
    feature.box.show();
    faceView.setFace(faceOutline(tools.dataFor(current()), tools.faceIndex()));
  }
  f$('apply').addEventListener('click', async () => {
    const profile = f$('profile').value;
    if (profile === 'text' && !textOutline) {
      feature.status.textContent = feature.status.textContent || 'Počkej na načtení písma.';
      return;
    }
    const spec = {
      mode: f$('mode').value, profile, through: f$('through').checked,
      width: profile === 'text' ? textOutline.width : valueOf(feature.box, 'cad-feature-width'),
      depth: profile === 'text' ? textOutline.height : valueOf(feature.box, 'cad-feature-height'),
      height: valueOf(feature.box, 'cad-feature-depth'), u: valueOf(feature.box, 'cad-feature-u'), v: valueOf(feature.box, 'cad-feature-v'),
    };
    if (profile === 'text') Object.assign(spec, { text: textOutline.text, loops: textOutline.loops });
    try {
      if (await tools.addFeature(spec)) feature.box.close();
    } catch (e) {
      feature.status.textContent = e.message;
    }
  });
  f$('close').addEventListener('click', () => {
    if (tools.isWorking()) tools.stop();
    feature.box.close();
  });
  for (const kind of ['sketch', 'pocket', 'text']) actions[kind].addEventListener('click', () => openFeature(kind));

  // ------------------------------------------------------------ hole into a mesh
  // A mesh part has no exact faces: its hole goes straight down at X, Z of
  // the part's own frame, through the whole part.
  const meshHole = dialog('cad-mesh-hole-dialog', 'Průchozí díra do sítě',
    numberField('cad-mesh-hole-diameter', 'Průměr (mm)', 8), numberField('cad-mesh-hole-x', 'X od středu (mm)', 0),
    numberField('cad-mesh-hole-z', 'Z od středu (mm)', 0),
    h('div', { class: 'dialog-actions' }, button('cad-mesh-hole-apply', 'Vyvrtat'), button('cad-mesh-hole-close', 'Zavřít')));
  actions.hole.addEventListener('click', () => {
    const body = current();
    if (body?.type === 'mesh') {
      meshHole.status.textContent = '';
      meshHole.box.showModal();
    } else {
      openFeature('hole');
    }
  });
  meshHole.box.querySelector('#cad-mesh-hole-apply').addEventListener('click', async () => {
    const hole = {
      diameter: valueOf(meshHole.box, 'cad-mesh-hole-diameter'), x: valueOf(meshHole.box, 'cad-mesh-hole-x'), z: valueOf(meshHole.box, 'cad-mesh-hole-z'),
    };
    if (![hole.diameter, hole.x, hole.z].every(Number.isFinite) || !(hole.diameter > 0)) {
      meshHole.status.classList.remove('info');
      meshHole.status.textContent = 'Zadej průměr díry a její polohu v milimetrech.';
      return;
    }
    meshHole.status.textContent = 'Vrtám díru…';
    meshHole.status.classList.add('info');
    try {
      if (await tools.cutHole(current(), hole)) {
        meshHole.box.close();
        toast('Průchozí díra vytvořena');
      }
    } catch (e) {
      meshHole.status.classList.remove('info');
      meshHole.status.textContent = e.message;
    }
  });
  meshHole.box.querySelector('#cad-mesh-hole-close').addEventListener('click', () => meshHole.box.close());

  // ------------------------------------------------------------ join / subtract
  const join = dialog('cad-boolean-dialog', 'Spojit / odečíst',
    h('label', { class: 'prop-field' }, h('span', { text: 'Druhé těleso' }), h('select', { id: 'cad-boolean-tool' })),
    h('label', { class: 'check' }, h('input', { id: 'cad-boolean-union', type: 'radio', name: 'cad-boolean-op', value: 'union', checked: true }),
      h('span', { text: 'Spojit s vybraným tělesem' })),
    h('label', { class: 'check' }, h('input', { id: 'cad-boolean-cut', type: 'radio', name: 'cad-boolean-op', value: 'cut' }),
      h('span', { text: 'Odečíst vybrané těleso od cílového dílu' })),
    h('label', { class: 'check' }, h('input', { id: 'cad-boolean-keep', type: 'checkbox' }), h('span', { text: 'Ponechat druhé těleso i po operaci' })),
    h('div', { class: 'dialog-actions' }, button('cad-boolean-apply', 'Provést'), button('cad-boolean-close', 'Zavřít')));
  const others = () => getBodies().filter((b) => b.id !== current()?.id && !isMeshLike(b));
  actions.boolean.addEventListener('click', () => {
    const select = join.box.querySelector('#cad-boolean-tool');
    select.replaceChildren(...others().map((b) => h('option', { value: b.id, text: b.name })));
    join.status.textContent = '';
    join.box.showModal();
  });
  join.box.querySelector('#cad-boolean-apply').addEventListener('click', async () => {
    const op = join.box.querySelector('#cad-boolean-cut').checked ? 'cut' : 'union';
    try {
      if (await tools.combine(join.box.querySelector('#cad-boolean-tool').value, op, join.box.querySelector('#cad-boolean-keep').checked)) join.box.close();
    } catch (e) {
      join.status.textContent = e.message;
    }
  });
  join.box.querySelector('#cad-boolean-close').addEventListener('click', () => join.box.close());

  // ------------------------------------------------------------ shell, draft, loft
  const shell = dialog('cad-shell-dialog', 'Skořepina', numberField('cad-shell-thickness', 'Tloušťka stěny (mm)', 2),
    h('div', { class: 'dialog-actions' }, button('cad-shell-apply', 'Vydlabat'), button('cad-shell-close', 'Zavřít')));
  const draft = dialog('cad-draft-dialog', 'Úkos boků', numberField('cad-draft-angle', 'Úhel (°)', 5),
    h('label', { class: 'check' }, h('input', { id: 'cad-draft-in', type: 'radio', name: 'cad-draft-dir', checked: true }), h('span', { text: 'Zužovat směrem od plochy' })),
    h('label', { class: 'check' }, h('input', { id: 'cad-draft-out', type: 'radio', name: 'cad-draft-dir' }), h('span', { text: 'Rozšiřovat směrem od plochy' })),
    h('div', { class: 'dialog-actions' }, button('cad-draft-apply', 'Naklonit'), button('cad-draft-close', 'Zavřít')));
  const section = (id, label, shape, w, d) => h('fieldset', { class: 'cad-loft-row' }, h('legend', { text: label }),
    h('select', { id: `${id}-shape` }, ...[['circle', 'Kruh'], ['rect', 'Obdélník'], ['polygon', 'Mnohoúhelník']]
      .map(([value, text]) => h('option', { value, text, selected: value === shape }))),
    numberField(`${id}-w`, 'Šířka / průměr (mm)', w), numberField(`${id}-d`, 'Hloubka (mm)', d), numberField(`${id}-n`, 'Počet stran', 6));
  const loft = dialog('cad-loft-dialog', 'Přechod mezi tvary (loft)', section('cad-loft-bottom', 'Spodek', 'circle', 40, 40),
    section('cad-loft-top', 'Vršek', 'rect', 25, 25), numberField('cad-loft-height', 'Výška (mm)', 30),
    h('div', { class: 'dialog-actions' }, button('cad-loft-apply', 'Vytvořit'), button('cad-loft-close', 'Zavřít')));
  const run = async (d, fn) => {
    try {
      if (await fn()) d.box.close();
    } catch (e) {
      d.status.textContent = e.message;
    }
  };
  const openShaped = (d, missing) => {
    if (!tools.selectedFace() || tools.selectedFace().type !== 'PLANE') {
      toast(missing);
      return;
    }
    d.status.textContent = '';
    d.box.showModal();
  };
  const openShell = () => openShaped(shell, 'Nejdřív vyber rovnou plochu, která má zůstat otevřená (dvojklik na díl nebo „Plocha“).');
  const openDraft = () => openShaped(draft, 'Nejdřív vyber rovnou plochu, od které se úkos měří – třeba spodek dílu (dvojklik na díl nebo „Plocha“).');
  const openLoft = () => {
    loft.status.textContent = '';
    loft.box.showModal();
  };
  shell.box.querySelector('#cad-shell-apply').addEventListener('click', () => run(shell, () => tools.shellSelected(valueOf(shell.box, 'cad-shell-thickness'))));
  draft.box.querySelector('#cad-draft-apply').addEventListener('click', () => run(draft, () => {
    const angle = Math.abs(valueOf(draft.box, 'cad-draft-angle'));
    return tools.draftSelected(draft.box.querySelector('#cad-draft-in').checked ? -angle : angle);
  }));
  loft.box.querySelector('#cad-loft-apply').addEventListener('click', () => run(loft, async () => {
    const read = (id) => ({
      shape: loft.box.querySelector(`#${id}-shape`).value, w: valueOf(loft.box, `${id}-w`), d: valueOf(loft.box, `${id}-d`),
      n: valueOf(loft.box, `${id}-n`),
    });
    return Boolean(await tools.createLoft({ bottom: read('cad-loft-bottom'), top: read('cad-loft-top'), height: valueOf(loft.box, 'cad-loft-height') }));
  }));
  for (const d of [shell, draft, loft]) d.box.querySelector('.dialog-actions button:last-child').addEventListener('click', () => d.box.close());
  actions.shell.addEventListener('click', openShell);
  actions.draft.addEventListener('click', openDraft);
  actions.loft.addEventListener('click', openLoft);
  document.addEventListener('plaxitor:shell', openShell);
  document.addEventListener('plaxitor:draft', openDraft);
  document.addEventListener('plaxitor:loft', openLoft);

  panel.replaceChildren(
    h('h3', { class: 'section-title', text: 'Přesné CAD úpravy' }),
    h('div', { class: 'editor-toolbar', role: 'group', 'aria-label': 'Výběr' }, ...modeButtons),
    summary, selection, faceList, edgeList,
    h('div', { class: 'editor-toolbar', role: 'group', 'aria-label': 'Operace' }, ...Object.values(actions)),
    status, progress, stop,
    edge.box, feature.box, join.box, shell.box, draft.box, loft.box, meshHole.box,
  );

  // ------------------------------------------------------------ refresh
  function render() {
    const body = current();
    const data = tools.dataFor(body);
    const mode = tools.mode();
    const working = tools.isWorking();
    for (const b of modeButtons) {
      b.setAttribute('aria-pressed', String(b.dataset.mode === mode));
      b.disabled = working || !body;
    }
    status.textContent = tools.statusText();
    progress.hidden = !working;
    stop.hidden = !working;
    const faces = data?.faces ?? [];
    const edgeRecords = data?.edges ?? [];
    summary.textContent = Number.isFinite(data?.volume) ? `Objem ${formatNumber(data.volume, 1)} mm³ · ${faces.length} ${plural(faces.length, 'plocha', 'plochy', 'ploch')} · ${data.solidCount} ${plural(data.solidCount, 'samostatná část', 'samostatné části', 'samostatných částí')}` : '';
    const face = tools.faceIndex();
    const edges = tools.edgeIndices();
    if (edges.length) selection.textContent = `Vybráno hran: ${edges.length}`;
    else if (face !== null && faces[face]) {
      selection.textContent = `Plocha ${face + 1}${faces[face].type === 'PLANE' ? ' · připravená pro skicu' : ' · skicu lze založit na rovinné ploše'}`;
    } else selection.textContent = 'Plochu nebo hranu vyber klepnutím. Pro snadnější výběr můžeš použít seznam.';
    faceList.hidden = mode !== 'face' || !data;
    edgeList.hidden = mode !== 'edge' || !data;
    if (data && mode === 'face') {
      faceList.replaceChildren(...faces.map((f, i) => {
        const b = button(`cad-face-${i}`, `Plocha ${i + 1} · ${f.type === 'PLANE' ? 'rovinná' : 'zakřivená'}`, { 'aria-pressed': String(face === i) });
        b.disabled = working;
        b.addEventListener('click', () => tools.pickFace(body, i));
        return h('li', {}, b);
      }));
    }
    if (data && mode === 'edge') {
      const chosen = new Set(edges);
      edgeList.replaceChildren(...edgeRecords.slice(0, MAX_LISTED_EDGES).map((e, i) => {
        const box = h('input', { type: 'checkbox', id: `cad-edge-${i}`, checked: chosen.has(i) });
        box.disabled = working;
        box.addEventListener('change', () => {
          if (!tools.pickEdge(body, i)) box.checked = chosen.has(i);
        });
        return h('li', {}, h('label', { class: 'check' }, box,
          h('span', { text: `Hrana ${i + 1} · ${e.type === 'LINE' ? 'přímá' : 'křivka'} · ${formatFixed(e.length, 1)} mm` })));
      }));
    }
    const exact = Boolean(body) && !isMeshLike(body);
    for (const [key, b] of Object.entries(actions)) {
      const drill = key === 'hole' && body?.type === 'mesh' && tools.canDrillMesh?.();
      b.disabled = working || (key !== 'loft' && !exact && !drill) || (key === 'boolean' && others().length < 1);
    }
    document.dispatchEvent(new CustomEvent('plaxitor:selection', {
      detail: {
        mode, edges: edges.length, face: face !== null, body: Boolean(body), busy: tools.isBusy(), mesh: isMeshLike(body),
        params: body?.type === 'preset', parametric: body?.type === 'preset', exact: body?.type === 'cad',
        resizable: Boolean(body) && body.type !== 'cad' && body.type !== 'preset',
      },
    }));
  }
  tools.onChange(render);
  render();
  return { render };
}
