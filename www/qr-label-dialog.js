// The QR Studio dialog ("designer-qr-dialog"): mode tabs, the payload badge,
// the 2D picture on a canvas, the 3D label built in its worker, and the
// exports (PNG, SVG, clipboard, STL, two-colour 3MF). Payloads are never
// stored or reported.

import { h } from './app-dom.js';
import { download, filename } from './files.js';
import { write3MF } from './three-mf.js';
import { formatNumber, plural } from './format.js';
import { binarySTL, zUpCorners, joinCorners } from './stl-write.js';
import { createDesignerPreview } from './designer-preview.js';
import { paymentAccount } from './payment-qr.js';
import {
  buildQrPayload, qrMatrix, buildQrSvgString, qrLabelSettings, rasterizeCaption3D, paymentAvailable, captionText, validColor,
  QR_COLOR, QR_BACKGROUND,
} from './qr-label.js';

export const QR_TEXT = Object.freeze({
  working: 'Počítám zaoblený 3D model…',
  ready: '✓ 3D model připraven (otáčej tažením).',
  exporting: 'Generuji zaoblený 3D QR model…',
  stl: '✓ 3D STL model stažen.',
  copiedImage: '✓ QR obrázek zkopírován do schránky (můžeš vložit Ctrl+V).',
  copiedText: '✓ Obsah QR kódu zkopírován do schránky.',
  copyRefused: 'Kopírování do schránky není povoleno — použij stažení PNG nebo SVG.',
  hint: 'Vyplň obsah a QR kód se ukáže tady.',
  badIban: 'Neplatný IBAN – zkontroluj číslo účtu.',
  bigAmount: 'Částka je vyšší než 9 999 999,99 – QR Platba ji nepojme.',
});

const MODES = [
  ['text', '🌐 Odkaz / Text', 'odkaz'],
  ['wifi', '📶 Wi-Fi', 'WiFi'],
  ['payment', '💳 QR Platba', 'Platba'],
  ['vcard', '👤 Vizitka', 'Vizitka'],
  ['phone', '📞 Tel / SMS', 'Kontakt'],
  ['email', '✉️ E-mail', 'Email'],
];
const STYLE_NAMES = { tag: 'QR-stitek', 'stand-split': 'QR-stojanek-2dily', 'stand-one': 'QR-stojanek-L' };
const BUILD_DELAY = 220;

// qr-<mode>-<key> inputs of each mode
const MODE_INPUTS = {
  text: [['text', 'Odkaz nebo text', 'textarea']],
  wifi: [['ssid', 'Název sítě (SSID)'], ['password', 'Heslo', 'password'], ['auth', 'Zabezpečení', [['WPA', 'WPA/WPA2/WPA3'], ['WEP', 'WEP'], ['nopass', 'Bez hesla']]], ['hidden', 'Skrytá síť', 'checkbox']],
  payment: [['iban', 'IBAN', 'text', 48], ['amount', 'Částka'], ['currency', 'Měna', [['CZK', 'CZK'], ['EUR', 'EUR']]], ['vs', 'Variabilní symbol', 'text', 10], ['message', 'Zpráva pro příjemce', 'text', 60]],
  vcard: [['name', 'Jméno'], ['org', 'Firma'], ['phone', 'Telefon'], ['email', 'E-mail'], ['url', 'Web'], ['note', 'Poznámka', 'textarea']],
  phone: [['phone', 'Telefonní číslo'], ['sms', 'Text SMS (nepovinné)', 'textarea']],
  email: [['to', 'Příjemce'], ['subject', 'Předmět'], ['body', 'Text zprávy', 'textarea']],
};

function input(mode, [key, label, kind = 'text', max]) {
  const id = `qr-${mode}-${key}`;
  let control;
  if (Array.isArray(kind)) control = h('select', { id }, ...kind.map(([v, c]) => h('option', { value: v, text: c })));
  else if (kind === 'textarea') control = h('textarea', { id, rows: 3, maxlength: mode === 'text' ? 2000 : 500 });
  else if (kind === 'checkbox') return h('label', { class: 'check' }, h('input', { id, type: 'checkbox' }), h('span', { text: label }));
  else control = h('input', { id, type: kind, autocomplete: 'off', maxlength: max ?? null, spellcheck: 'false' });
  const row = h('label', { class: 'field' }, h('span', { text: label }), control);
  if (kind === 'password') row.append(h('label', { class: 'check' }, h('input', { id: 'qr-wifi-show', type: 'checkbox' }), h('span', { text: 'Zobrazit heslo' })));
  return row;
}

// The 2D picture: quiet zone of 4 modules, the caption under the code.
export function drawQrCanvas(canvas, matrix, { caption = '', color = QR_COLOR, background = QR_BACKGROUND }, target) {
  const n = matrix.length;
  const module = Math.max(2, Math.floor(target / (n + 8)));
  const side = (n + 8) * module;
  const label = captionText(caption);
  const extra = label ? Math.round(side * 0.14) : 0;
  canvas.width = side;
  canvas.height = side + extra;
  const ctx = canvas.getContext('2d');
  ctx.fillStyle = validColor(background) ? background : QR_BACKGROUND;
  ctx.fillRect(0, 0, side, side + extra);
  ctx.fillStyle = validColor(color) ? color : QR_COLOR;
  for (let r = 0; r < n; r++) for (let c = 0; c < n; c++) if (matrix[r][c]) ctx.fillRect((c + 4) * module, (r + 4) * module, module, module);
  if (label) {
    ctx.font = `700 ${Math.max(13, Math.round(side * 0.055))}px system-ui, -apple-system, sans-serif`;
    ctx.textAlign = 'center';
    ctx.textBaseline = 'middle';
    ctx.fillText(label, side / 2, side + extra * 0.45, side - 4 * module);
  }
  return { width: side, height: side + extra };
}

export function createQrDialog({ client }) {
  let dialog = null;
  let mode = 'text';
  let view3d = false;
  let payload = '';
  let matrix = null;
  let model = null;
  let modelKey = '';
  let timer = 0;
  let exporting = false;
  let preview = null;
  const q = (sel) => dialog.querySelector(sel);
  const value = (id) => q(`#${id}`)?.value ?? '';
  const checked = (id) => q(`#${id}`)?.checked === true;
  const status = (text) => { q('#qr-status').textContent = text; };

  function build() {
    const tabs = h('div', { class: 'designer-tabs', role: 'tablist' }, ...MODES.map(([id, label]) => h('button', {
      type: 'button', role: 'tab', 'data-qr-mode': id, 'aria-selected': String(id === 'text'), text: label, hidden: id === 'payment' && !paymentAvailable(),
    })));
    const panels = MODES.map(([id]) => h('div', { class: 'qr-mode-panel', 'data-qr-panel': id, hidden: id !== 'text' }, ...MODE_INPUTS[id].map((f) => input(id, f))));
    const select = (id, options) => h('select', { id }, ...options.map(([v, c]) => h('option', { value: v, text: c })));
    const field = (label, control, extra = {}) => h('label', { class: 'field', ...extra }, h('span', { text: label }), control);
    const num = (id, v) => h('input', { id, type: 'text', inputmode: 'decimal', autocomplete: 'off', value: v });
    dialog = h('dialog', { id: 'designer-qr-dialog', class: 'dialog designer-dialog qr-studio-dialog', 'aria-labelledby': 'qr-title' },
      h('form', { method: 'dialog' },
        h('h2', { id: 'qr-title', text: 'QR Studio — 2D obrázky i 3D štítky' }),
        tabs,
        h('div', { class: 'designer-layout' },
          h('div', { class: 'designer-form' }, ...panels,
            h('fieldset', { class: 'qr-look' },
              field('Popisek pod QR (nepovinné)', h('input', { id: 'qr-caption', type: 'text', maxlength: 48, autocomplete: 'off' })),
              field('Barva QR', h('input', { id: 'qr-color', type: 'color', value: QR_COLOR })),
              field('Pozadí', h('input', { id: 'qr-background', type: 'color', value: QR_BACKGROUND })),
              field('Oprava chyb', select('qr-level', [['L', 'L (7 %)'], ['M', 'M (15 %)'], ['Q', 'Q (25 %)'], ['H', 'H (30 % · tisk)']]))),
            h('fieldset', { class: 'qr-3d-settings' },
              field('Tvar', select('qr-style', [['tag', '🏷️ Plochý štítek'], ['stand-split', '🪑 Stojánek (2 díly)'], ['stand-one', '📐 L-stojánek']])),
              field('Šířka modelu (mm)', num('qr-width', '60')),
              field('Vyvýšení QR (mm)', num('qr-relief', '1')),
              field('Zaoblení rohů (mm)', num('qr-corner', '5')),
              field('Sklon stojánku (°)', num('qr-angle', '70'), { id: 'qr-angle-field', hidden: true }),
              field('Otvor na zavěšení', select('qr-hole', [['none', 'Bez otvoru'], ['top', 'Očko nahoře (klíčenka)'], ['corners', '2 otvory v rozích (na zeď)']]), { id: 'qr-hole-field' }),
              h('label', { class: 'check' }, h('input', { id: 'qr-frame', type: 'checkbox', checked: true }), h('span', { text: 'Vystouplý zaoblený obvodový rámeček' })),
              h('label', { class: 'check' }, h('input', { id: 'qr-caption3d', type: 'checkbox', checked: true }), h('span', { text: 'Přidat popisek pod QR i jako 3D reliéf' })))),
          h('div', { class: 'designer-side' },
            h('div', { class: 'designer-tabs', role: 'tablist' },
              h('button', { id: 'qr-view-2d', type: 'button', role: 'tab', 'aria-selected': 'true', text: '2D obrázek' }),
              h('button', { id: 'qr-view-3d', type: 'button', role: 'tab', 'aria-selected': 'false', text: '3D model' })),
            h('div', { id: 'qr-2d', class: 'qr-picture' }, h('canvas', { id: 'qr-canvas', hidden: true }), h('p', { id: 'qr-hint', class: 'dialog-text', text: QR_TEXT.hint })),
            h('div', { id: 'qr-3d', class: 'designer-view', hidden: true }),
            h('p', { id: 'qr-metrics', class: 'designer-fit', hidden: true }),
            h('code', { id: 'qr-payload', class: 'qr-payload', hidden: true }))),
        h('p', { id: 'qr-status', class: 'dialog-status', role: 'status' }),
        h('div', { class: 'dialog-actions designer-actions' },
          h('button', { id: 'qr-png', class: 'button', type: 'button', text: '🖼️ Stáhnout PNG', disabled: true }),
          h('button', { id: 'qr-svg', class: 'button', type: 'button', text: '📐 Stáhnout SVG', disabled: true }),
          h('button', { id: 'qr-copy', class: 'button', type: 'button', text: '📋 Kopírovat QR do schránky', disabled: true }),
          h('button', { id: 'qr-stl', class: 'button', type: 'button', text: '↓ 3D STL model', disabled: true }),
          h('button', { id: 'qr-3mf', class: 'button', type: 'button', text: '↓ 3D Barevný 3MF', disabled: true }),
          h('button', { id: 'qr-close', class: 'button', type: 'submit', value: 'cancel', text: 'Zavřít' }))));
    document.body.append(dialog);
    q('#qr-level').value = 'M';
    preview = createDesignerPreview(q('#qr-3d'), {
      fov: 36, hemisphere: ['#ffffff', '#334155', 1.8], lights: [['#ffffff', 1.9, [1.2, 2.2, 2.5]], ['#93c5fd', 0.8, [-2, 1, -2]]], from: [0.55, 1.25, 1.35], autoRotate: false,
    });

    dialog.addEventListener('click', (e) => {
      const tab = e.target.closest('[data-qr-mode]');
      if (tab) setMode(tab.dataset.qrMode);
    });
    q('#qr-view-2d').addEventListener('click', () => setView(false));
    q('#qr-view-3d').addEventListener('click', () => setView(true));
    q('#qr-wifi-show').addEventListener('change', (e) => { q('#qr-wifi-password').type = e.target.checked ? 'text' : 'password'; });
    q('#qr-style').addEventListener('change', () => {
      model = null;
      modelKey = '';
      showStyleFields();
      if (payload) setView(true);
    });
    dialog.addEventListener('input', (e) => {
      if (e.target.id !== 'qr-style') refresh();
    });
    dialog.addEventListener('change', (e) => {
      if (e.target.tagName === 'SELECT' || e.target.type === 'checkbox') refresh();
    });
    q('#qr-png').addEventListener('click', exportPng);
    q('#qr-svg').addEventListener('click', exportSvg);
    q('#qr-copy').addEventListener('click', copy);
    q('#qr-stl').addEventListener('click', () => export3D('stl'));
    q('#qr-3mf').addEventListener('click', () => export3D('3mf'));
    dialog.addEventListener('cancel', (e) => {
      if (exporting) e.preventDefault();
    });
    dialog.addEventListener('close', () => {
      clearTimeout(timer);
      client.stop();
      preview.stop();
    });
    showStyleFields();
  }

  function setMode(next) {
    mode = next;
    for (const tab of dialog.querySelectorAll('[data-qr-mode]')) tab.setAttribute('aria-selected', String(tab.dataset.qrMode === next));
    for (const panel of dialog.querySelectorAll('[data-qr-panel]')) panel.hidden = panel.dataset.qrPanel !== next;
    refresh();
  }

  function setView(three) {
    view3d = three;
    q('#qr-view-2d').setAttribute('aria-selected', String(!three));
    q('#qr-view-3d').setAttribute('aria-selected', String(three));
    q('#qr-2d').hidden = three;
    q('#qr-3d').hidden = !three;
    q('#qr-metrics').hidden = !three || !model;
    refresh();
  }

  function showStyleFields() {
    const style = value('qr-style');
    q('#qr-angle-field').hidden = style === 'tag';
    q('#qr-hole-field').hidden = style !== 'tag';
  }

  function modeData(m) {
    const data = {};
    for (const [key, , kind] of MODE_INPUTS[m]) data[key] = kind === 'checkbox' ? checked(`qr-${m}-${key}`) : value(`qr-${m}-${key}`);
    return data;
  }

  const look = () => ({ caption: value('qr-caption'), color: value('qr-color'), background: value('qr-background') });
  const settings3D = () => qrLabelSettings({
    style: value('qr-style'), width: value('qr-width'), relief: value('qr-relief'), cornerRadius: value('qr-corner'),
    angle: value('qr-angle'), holeStyle: value('qr-hole'), showFrame: checked('qr-frame'),
  });
  const caption3D = () => (checked('qr-caption3d') ? captionText(value('qr-caption')) : '');
  const keyOf = () => JSON.stringify([payload, value('qr-level'), settings3D(), caption3D()]);
  const fieldsValid = () => ['qr-width', 'qr-relief'].every((id) => value(id).trim() !== '' && Number.isFinite(Number(value(id).replace(',', '.'))));

  function setButtons() {
    const code = Boolean(matrix);
    for (const id of ['#qr-png', '#qr-svg', '#qr-copy']) q(id).disabled = !code;
    for (const id of ['#qr-stl', '#qr-3mf']) q(id).disabled = !code || exporting || !fieldsValid();
    q('#qr-close').disabled = exporting;
  }

  function badge() {
    if (mode !== 'wifi') return payload;
    const data = modeData('wifi');
    const mask = data.password ? '•'.repeat(8) : '';
    return buildQrPayload('wifi', { ...data, password: mask });
  }

  // Why a filled-in payment gives no code: a refused account or a too large amount.
  function paymentProblem() {
    if (mode !== 'payment') return '';
    const iban = String(modeData('payment').iban ?? '');
    if (!iban.trim()) return '';
    return paymentAccount(iban) ? QR_TEXT.bigAmount : QR_TEXT.badIban;
  }

  function refresh() {
    clearTimeout(timer);
    payload = buildQrPayload(mode, modeData(mode));
    matrix = null;
    const canvas = q('#qr-canvas');
    if (!payload) {
      canvas.hidden = true;
      q('#qr-hint').hidden = false;
      q('#qr-payload').hidden = true;
      preview.clear();
      q('#qr-metrics').hidden = true;
      status(paymentProblem());
      setButtons();
      return;
    }
    try {
      matrix = qrMatrix(payload, value('qr-level'));
    } catch (e) {
      canvas.hidden = true;
      q('#qr-hint').hidden = false;
      preview.clear();
      status(e.message);
      setButtons();
      return;
    }
    drawQrCanvas(canvas, matrix, look(), 320);
    canvas.hidden = false;
    q('#qr-hint').hidden = true;
    q('#qr-payload').textContent = badge();
    q('#qr-payload').hidden = false;
    setButtons();
    if (!view3d) {
      status(`QR připraven (${matrix.length}×${matrix.length} modulů, oprava chyb ${['L', 'M', 'Q', 'H'].includes(value('qr-level')) ? value('qr-level') : 'M'}).`);
      return;
    }
    if (model && modelKey === keyOf()) {
      showModel();
      status(QR_TEXT.ready);
      return;
    }
    status(QR_TEXT.working);
    timer = setTimeout(() => buildModel().then((m) => {
      if (m) status(QR_TEXT.ready);
    }, (e) => status(e.message)), BUILD_DELAY);
  }

  function colorOf(role) {
    const qr = (validColor(value('qr-color')) ? value('qr-color') : QR_COLOR).toUpperCase();
    const bg = (validColor(value('qr-background')) ? value('qr-background') : QR_BACKGROUND).toUpperCase();
    return role === 'base' ? bg : qr;
  }

  // The model for the current key: the cached one, or a new build (null when superseded).
  async function buildModel() {
    const key = keyOf();
    if (model && modelKey === key) return model;
    const text = caption3D();
    const request = { matrix, ...settings3D(), captionBitmap: text ? rasterizeCaption3D(text) : null };
    const built = await client.build(request);
    if (!built || key !== keyOf()) return null;
    model = built;
    modelKey = key;
    if (view3d) showModel();
    return built;
  }

  function showModel() {
    const stand = model.parts.length && settings3D().style === 'stand-one';
    preview.show(model.parts.map((p) => ({ positions: p.positions, color: colorOf(p.colorRole), roughness: p.colorRole === 'base' ? 0.45 : 0.35 })),
      { from: stand ? [0.45, 0.45, 1.45] : [0.55, 1.25, 1.35] });
    const m = model.metrics;
    const mm = (v) => formatNumber(v, 1, { group: false });
    const n = model.parts.length;
    q('#qr-metrics').textContent = `${mm(m.x)} × ${mm(m.z)} × ${mm(m.y)} mm · ~${formatNumber(m.gramsPla, 1)} g PLA · ${n} ${plural(n, 'díl', 'díly', 'dílů')}`;
    q('#qr-metrics').hidden = false;
  }

  function exportName(fallback) {
    const word = captionText(value('qr-caption')) || MODES.find(([id]) => id === mode)[2];
    const stem = filename(`${STYLE_NAMES[value('qr-style')] ?? STYLE_NAMES.tag}-${word}`);
    return stem === 'projekt' ? fallback : stem;
  }

  function pngCanvas() {
    const canvas = document.createElement('canvas');
    const size = drawQrCanvas(canvas, matrix, look(), 1024);
    return { canvas, size };
  }
  const pngBlob = (canvas) => new Promise((resolve, reject) => canvas.toBlob((b) => (b ? resolve(b) : reject(new Error(QR_TEXT.copyRefused))), 'image/png'));

  async function exportPng() {
    if (!matrix) return;
    const { canvas, size } = pngCanvas();
    download(await pngBlob(canvas), `${exportName('QR-kod')}.png`, 'image/png');
    status(`✓ Stažen ostrý PNG obrázek (${size.width}×${size.height} px).`);
  }

  function exportSvg() {
    if (!matrix) return;
    const name = `${exportName('QR-kod')}.svg`;
    download(buildQrSvgString(matrix, look()), name, 'image/svg+xml');
    status(`✓ Stažen vektorový SVG (${name}).`);
  }

  async function copy() {
    if (!matrix) return;
    try {
      if (typeof ClipboardItem === 'function' && navigator.clipboard?.write) {
        const blob = await pngBlob(pngCanvas().canvas);
        await navigator.clipboard.write([new ClipboardItem({ 'image/png': blob })]);
        status(QR_TEXT.copiedImage);
      } else {
        await navigator.clipboard.writeText(payload);
        status(QR_TEXT.copiedText);
      }
    } catch {
      status(QR_TEXT.copyRefused);
    }
  }

  async function export3D(format) {
    if (!matrix || exporting) return;
    exporting = true;
    setButtons();
    status(QR_TEXT.exporting);
    try {
      const built = await buildModel();
      if (!built) return;
      const name = exportName('QR-model');
      if (format === 'stl') {
        download(binarySTL(joinCorners(built.parts.map((p) => p.positions)), { zUp: true }), `${name}.stl`, 'model/stl');
        status(QR_TEXT.stl);
      } else {
        const parts = built.parts.map((p) => ({ name: p.name, positions: zUpCorners(p.positions), colors: new Array(p.triangles).fill(colorOf(p.colorRole)) }));
        download(write3MF(parts, name), `${name}.3mf`, 'model/3mf');
        status(`✓ Barevný 3MF stažen (${parts.length} oddělené barevné díly).`);
      }
    } catch (e) {
      status(e?.message || QR_TEXT.working);
    } finally {
      exporting = false;
      setButtons();
    }
  }

  return {
    open() {
      if (!dialog) build();
      if (!dialog.open) dialog.showModal();
      refresh();
    },
  };
}
