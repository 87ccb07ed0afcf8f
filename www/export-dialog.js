// The export dialog of the open project (`export-dialog`, opened from
// `header-export`): choose the whole assembly or one body, see the
// inspection of that choice, and write STL, coloured 3MF (also to share),
// GLB, and, when their features provide them, sprites and G-code. Importing
// this module touches no page; setupExportDialog does.

import { download, filename, share } from './files.js';
import { countText, formatFixed } from './format.js';

export const EXPORT_TEXT = Object.freeze({
  whole: 'Celá sestava',
  fine: 'Rozměry a definice těles jsou v pořádku.',
  nothing: 'Není co exportovat.',
  stl: 'STL připraveno · při importu zvol mm',
  preparing3MF: 'Připravuji barevný 3MF…',
  done3MF: '3MF připraveno. V Anycubic Slicer Next přiřaď barvy ke svým filamentům.',
  share3MF: 'Připravuji 3MF ke sdílení…',
  spriteTop: 'Vykresluji 2.5D PNG sprite…',
  spriteTopDone: '2.5D PNG sprite (512×512) stažen.',
  sheet: 'Vykresluji 360° sprite sheet (32 směrů)…',
  sheetDone: '360° sprite sheet (8×4, průhledné PNG) stažen pro Orbistra.',
  shareSheet: 'Připravuji 360° sprite sheet ke sdílení…',
  glbGame: 'Herní model .glb stažen (délka 1, počátek dole uprostřed).',
  glbPlain: 'Model .glb stažen (100 mm = 1 jednotka).',
});

// "3 těles · 1 234 trojúhelníků"
export const summaryText = (report) => `${countText(report.count, 'těleso', 'tělesa', 'těles')} · ${countText(report.triangles, 'trojúhelník', 'trojúhelníky', 'trojúhelníků')}`;
export const dimensionsText = (dims) => `${dims.map((v) => formatFixed(v, 1)).join(' × ')} mm`;

// The file names of the exports, from the scope's stem.
export const exportNames = (stem) => ({
  stl: `${stem}-mm.stl`, threeMF: `${stem}.3mf`, gcode: `${stem}.gcode`, sprite: `${stem}-sprite.png`, sheet: `${stem}-sheet-32.png`, glb: `${stem}.glb`,
});

const BUTTONS = ['export-stl', 'export-3mf', 'export-share-3mf', 'export-sprite', 'export-sheet', 'export-share-sheet', 'export-slice', 'export-glb'];

/*
 * setupExportDialog({ getProject, editor, toast, run, bedFit, slice })
 * editor: inspect, bodiesSnapshot, exportSTL, export3MF, exportGLB and,
 * when present, exportGameSprite (the sprite row). bedFit(dimensions) →
 * { fits, text } for the badge; slice(scope, name) opens the slicer (the
 * G-code row). Returns { open, close, setSlice, refresh }.
 */
export function setupExportDialog({ getProject, editor, toast, run = (task) => task(), bedFit = null, slice = null }) {
  const byId = (id) => document.getElementById(id);
  const dialog = byId('export-dialog');
  if (!dialog || !editor) return null;
  const scope = byId('export-scope');
  const game = byId('export-glb-game');
  let sliceAction = typeof slice === 'function' ? slice : null;

  const bodies = () => (editor.bodiesSnapshot?.() ?? []).filter((b) => b.reference !== true);
  const chosenName = () => {
    const id = scope.value;
    const body = id ? bodies().find((b) => b.id === id) : null;
    return body ? body.name : getProject()?.name ?? '';
  };
  const stem = () => filename(chosenName());

  function fillScopes() {
    const keep = scope.value;
    const options = [new Option(EXPORT_TEXT.whole, '')];
    for (const body of bodies()) options.push(new Option(body.name || body.id, body.id));
    scope.replaceChildren(...options);
    scope.value = options.some((o) => o.value === keep) ? keep : '';
  }

  function refresh() {
    const report = editor.inspect(scope.value);
    byId('export-summary').textContent = summaryText(report);
    const list = byId('export-issues');
    const items = [
      ...report.errors.map((text) => Object.assign(document.createElement('li'), { className: 'export-error', textContent: text })),
      ...report.warnings.map((text) => Object.assign(document.createElement('li'), { className: 'export-warning', textContent: text })),
    ];
    if (!items.length) items.push(Object.assign(document.createElement('li'), { className: 'export-fine', textContent: EXPORT_TEXT.fine }));
    list.replaceChildren(...items);
    byId('export-dimensions').textContent = dimensionsText(report.dimensions);
    const badge = byId('export-bed');
    const fit = typeof bedFit === 'function' && report.dimensions.some((v) => v > 0) ? bedFit(report.dimensions) : null;
    badge.hidden = !fit;
    if (fit) {
      badge.textContent = typeof fit === 'string' ? fit : fit.text ?? '';
      badge.classList.toggle('bad', fit.fits === false);
    }
    byId('export-sprite-row').hidden = typeof editor.exportGameSprite !== 'function';
    byId('export-slice-row').hidden = !sliceAction;
    byId('export-glb-row').hidden = typeof editor.exportGLB !== 'function';
    byId('export-3mf').hidden = typeof editor.export3MF !== 'function';
    byId('export-share-3mf').hidden = typeof editor.export3MF !== 'function';
    const blocked = report.errors.length > 0;
    for (const id of BUTTONS) {
      const button = byId(id);
      if (button) button.disabled = blocked;
    }
    byId('export-status').textContent = '';
    return report;
  }

  function open() {
    fillScopes();
    refresh();
    if (!dialog.open) dialog.showModal();
  }

  const close = () => {
    if (dialog.open) dialog.close();
  };

  // Every export inspects its scope again and stops at the first error.
  function exporting(work) {
    return run(async () => {
      const report = refresh();
      if (report.errors.length) throw new Error(report.errors[0]);
      const done = await work(scope.value, exportNames(stem()));
      if (done !== false) close();
    });
  }

  const actions = {
    'export-stl': (id, names) => {
      const blob = editor.exportSTL(id);
      if (!blob) throw new Error(EXPORT_TEXT.nothing);
      download(blob, names.stl, 'model/stl');
      toast(EXPORT_TEXT.stl);
    },
    'export-3mf': async (id, names) => {
      toast(EXPORT_TEXT.preparing3MF);
      download(await editor.export3MF(chosenName(), id), names.threeMF, 'model/3mf');
      toast(EXPORT_TEXT.done3MF);
    },
    'export-share-3mf': async (id, names) => {
      toast(EXPORT_TEXT.share3MF);
      return share(await editor.export3MF(chosenName(), id), names.threeMF, 'model/3mf');
    },
    'export-sprite': async (id, names) => {
      toast(EXPORT_TEXT.spriteTop);
      download(await editor.exportGameSprite({ mode: 'top', id }), names.sprite, 'image/png');
      toast(EXPORT_TEXT.spriteTopDone);
    },
    'export-sheet': async (id, names) => {
      toast(EXPORT_TEXT.sheet);
      download(await editor.exportGameSprite({ mode: 'sheet360', id }), names.sheet, 'image/png');
      toast(EXPORT_TEXT.sheetDone);
    },
    'export-share-sheet': async (id, names) => {
      toast(EXPORT_TEXT.shareSheet);
      return share(await editor.exportGameSprite({ mode: 'sheet360', id }), names.sheet, 'image/png');
    },
    'export-slice': (id) => sliceAction?.(id, chosenName()),
    'export-glb': (id, names) => {
      const inGame = game.checked;
      download(editor.exportGLB(id, { game: inGame }), names.glb, 'model/gltf-binary');
      toast(inGame ? EXPORT_TEXT.glbGame : EXPORT_TEXT.glbPlain);
    },
  };

  for (const [id, action] of Object.entries(actions)) {
    byId(id)?.addEventListener('click', (event) => {
      event.preventDefault();
      exporting(action);
    });
  }
  scope.addEventListener('change', refresh);
  byId('export-close')?.addEventListener('click', close);
  byId('header-export')?.addEventListener('click', open);
  dialog.querySelector('form')?.addEventListener('submit', (event) => event.preventDefault());

  return {
    open,
    close,
    refresh,
    // The slicer's feature adds its G-code row here.
    setSlice(action) {
      sliceAction = typeof action === 'function' ? action : null;
      if (dialog.open) refresh();
    },
  };
}
