// The technical drawing dialog (`drawing-dialog`): the whole model or one
// body as an A4 sheet of three views, an isometric view and overall
// dimensions, saved as SVG, as a true-size DXF for CNC and laser work, or
// printed (and from there saved as PDF). Opened by `plaxitor:drawing` and
// by the export dialog's "Technický výkres". The preview is the sheet's SVG
// text shown as an image, so nothing of it runs in the page. Importing this
// module touches no page; setupDrawing does.

import { layoutDrawing, drawingSVG, drawingDXF, escapeXML } from './drawing.js';

export const DRAWING_TEXT = Object.freeze({
  noProject: 'Nejdřív otevři projekt.',
  computing: 'Počítám přesnou geometrii…',
  empty: 'Model zatím nemá žádný díl.',
  blocked: 'Prohlížeč zablokoval okno tisku. Stáhni SVG a vytiskni ho.',
  whole: 'Celý model',
});
export const RETRY_MS = 600;
export const PRINT_DELAY_MS = 300;

// A file name from the title: every run of characters other than letters,
// digits, "_" and "-" becomes "-", cut to 60 characters; none: "vykres".
export function drawingFileName(title) {
  const name = String(title ?? '').replace(/[^\p{L}\p{N}_-]+/gu, '-').slice(0, 60);
  return name || 'vykres';
}

// The print window's page: the sheet alone on an A4 landscape page without
// margins. The SVG is ours, with every text in it escaped.
export function printPage(svg, title) {
  const sheet = svg.replace(/^<\?xml[^>]*\?>\s*/, '');
  return `<!doctype html><html lang="cs"><head><meta charset="utf-8"><title>${escapeXML(title)}</title>` +
    '<style>@page { size: A4 landscape; margin: 0 } html, body { margin: 0; padding: 0 } svg { display: block; width: 297mm; height: 210mm }</style>' +
    `</head><body>${sheet}</body></html>`;
}

/*
 * setupDrawing({ editor, getProject, toast, download, openWindow, timers })
 * editor: drawingEdges(id), bodiesSnapshot(), outputPending(id).
 * download(content, name, type) as files.js gives it; openWindow() opens
 * the print window (window.open by default); timers {set, clear} default to
 * the page's. Returns { open, close }.
 */
export function setupDrawing({
  editor, getProject, toast, download,
  openWindow = () => window.open('', '_blank'),
  timers = { set: (fn, ms) => setTimeout(fn, ms), clear: (t) => clearTimeout(t) },
}) {
  const byId = (id) => document.getElementById(id);
  const dialog = byId('drawing-dialog');
  if (!dialog || !editor) return null;
  const scope = byId('drawing-scope');
  const preview = byId('drawing-preview');
  const status = byId('drawing-status');
  const actions = ['drawing-dxf', 'drawing-svg', 'drawing-print'].map(byId);
  let retry = null;
  let sheet = null; // {edges, svg, title} of what the preview shows
  let url = '';

  const bodies = () => (editor.bodiesSnapshot?.() ?? []).filter((b) => b.reference !== true && b.hidden !== true);
  const title = () => {
    const id = scope.value;
    const body = id ? bodies().find((b) => b.id === id) : null;
    return body?.name || getProject()?.name || '';
  };
  const setURL = (next) => {
    if (url) URL.revokeObjectURL(url);
    url = next;
  };
  const say = (text) => {
    status.textContent = text;
    status.hidden = !text;
  };

  function render() {
    timers.clear(retry);
    retry = null;
    sheet = null;
    for (const b of actions) b.disabled = true;
    if (!dialog.open) return;
    const id = scope.value;
    if (editor.outputPending?.(id)) {
      say(DRAWING_TEXT.computing);
      retry = timers.set(render, RETRY_MS);
      return;
    }
    const edges = editor.drawingEdges(id);
    if (!edges?.length) {
      preview.hidden = true;
      setURL('');
      preview.removeAttribute('src');
      say(DRAWING_TEXT.empty);
      return;
    }
    const name = title();
    const svg = drawingSVG(layoutDrawing(edges), { title: name || undefined });
    sheet = { edges, svg, title: name };
    setURL(URL.createObjectURL(new Blob([svg], { type: 'image/svg+xml' })));
    preview.src = url;
    preview.hidden = false;
    say('');
    for (const b of actions) b.disabled = false;
  }

  function open() {
    if (!getProject()) {
      toast(DRAWING_TEXT.noProject);
      return;
    }
    const keep = scope.value;
    scope.replaceChildren(new Option(DRAWING_TEXT.whole, ''), ...bodies().map((b) => new Option(b.name || b.id, b.id)));
    scope.value = [...scope.options].some((o) => o.value === keep) ? keep : '';
    if (!dialog.open) dialog.showModal();
    render();
  }

  function close() {
    timers.clear(retry);
    retry = null;
    if (dialog.open) dialog.close();
  }

  function print() {
    if (!sheet) return;
    const win = openWindow();
    if (!win) {
      toast(DRAWING_TEXT.blocked);
      return;
    }
    win.document.open();
    win.document.write(printPage(sheet.svg, sheet.title || 'Díl'));
    win.document.close();
    timers.set(() => {
      win.focus?.();
      win.print?.();
    }, PRINT_DELAY_MS);
  }

  scope.addEventListener('change', render);
  byId('drawing-close').addEventListener('click', close);
  byId('drawing-dxf').addEventListener('click', () => sheet && download(drawingDXF(sheet.edges), `${drawingFileName(sheet.title)}.dxf`, 'application/dxf'));
  byId('drawing-svg').addEventListener('click', () => sheet && download(sheet.svg, `${drawingFileName(sheet.title)}-vykres.svg`, 'image/svg+xml'));
  byId('drawing-print').addEventListener('click', print);
  dialog.addEventListener('close', () => {
    timers.clear(retry);
    retry = null;
    setURL('');
  });
  document.addEventListener('plaxitor:drawing', open);
  byId('export-drawing')?.addEventListener('click', () => {
    byId('export-dialog')?.close?.();
    open();
  });
  return { open, close };
}
