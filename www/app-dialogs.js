// The toast line, the serial work queue and the page's confirm dialog
// (`plaxitorAsk`, `confirmDialog`).

import { $ } from './app-dom.js';
import { messageOf } from './app-text.js';

const TOAST_TIME = 4500;
const ASK = 'Pokračovat';
const CONFIRM = 'Potvrdit';

let toastTimer = null;
let queue = Promise.resolve();

export function openModal() {
  for (const dialog of document.querySelectorAll('dialog[open]')) {
    try {
      if (dialog.matches(':modal')) return dialog;
    } catch {
      return dialog;
    }
  }
  return null;
}

// What a toast must not cover: the view cube, the gizmo bar, an open view
// menu and the control just pressed (the one the toast speaks of).
const KEEP_CLEAR = '#view-cube:not([hidden]), .gizmo-bar:not([hidden]), .view-menu[open] > .view-menu-body';

function covers(line, element) {
  if (!(element instanceof Element) || element === document.body || line.contains(element)) return false;
  const a = line.getBoundingClientRect();
  const b = element.getBoundingClientRect();
  return b.width > 0 && b.height > 0 && b.left < a.right && b.right > a.left && b.top < a.bottom && b.bottom > a.top;
}

// The toast sits at the bottom, or at the top when the bottom would cover
// something it must leave clear.
function keepClear(line) {
  line.classList.remove('toast-top');
  const keep = [...document.querySelectorAll(KEEP_CLEAR), document.activeElement];
  if (!keep.some((e) => covers(line, e))) return;
  line.classList.add('toast-top');
  if (keep.some((e) => covers(line, e))) line.classList.remove('toast-top');
}

// Shows a text for 4.5 seconds, inside the open modal dialog when there is
// one (anything outside it is behind the dialog), else on the page.
export function toast(text) {
  const line = $('toast');
  (openModal() ?? document.body).append(line);
  line.textContent = String(text);
  line.hidden = false;
  keepClear(line);
  clearTimeout(toastTimer);
  toastTimer = setTimeout(() => { line.hidden = true; }, TOAST_TIME);
}

// Appends a task to the work queue. Tasks run one after another; a failing
// task shows its message and the queue goes on. The answer is the task's
// result (undefined when it failed).
export function run(task) {
  const step = queue.then(() => task()).then(undefined, (e) => {
    toast(messageOf(e));
    return undefined;
  });
  queue = step;
  return step;
}

let question = null; // { resolve, action, confirmed }

function finishQuestion(confirmed) {
  const q = question;
  if (!q) return;
  question = null;
  q.confirmed = confirmed;
  const dialog = $('confirm-dialog');
  if (dialog.open) dialog.close();
  q.resolve(confirmed);
}

function ask(title, text, label, style, action = null) {
  finishQuestion(false);
  $('confirm-title').textContent = title;
  $('confirm-text').textContent = text;
  $('confirm-text').hidden = !text;
  $('confirm-status').textContent = '';
  const ok = $('confirm-ok');
  ok.textContent = label;
  ok.className = `button ${style}`;
  ok.disabled = false;
  return new Promise((resolve) => {
    question = { resolve, action, confirmed: false };
    $('confirm-dialog').showModal();
  });
}

// The page's question: true when confirmed, false when closed otherwise.
export function plaxitorAsk(title, text = '', label = ASK) {
  return ask(String(title), String(text ?? ''), String(label ?? ASK), 'primary');
}

// A question about a destructive action: confirming runs the action through
// the work queue and closes the dialog afterwards.
export function confirmDialog(title, text, action, label = CONFIRM) {
  return ask(String(title), String(text ?? ''), String(label ?? CONFIRM), 'danger', action);
}

export function bindDialogs() {
  const dialog = $('confirm-dialog');
  $('confirm-ok').addEventListener('click', async (event) => {
    event.preventDefault();
    const q = question;
    if (!q) return;
    if (!q.action) {
      finishQuestion(true);
      return;
    }
    q.confirmed = true;
    $('confirm-ok').disabled = true;
    await run(q.action);
    if (question === q) finishQuestion(true);
  });
  dialog.querySelector('[value="cancel"]').addEventListener('click', (event) => {
    event.preventDefault();
    finishQuestion(false);
  });
  dialog.addEventListener('cancel', () => finishQuestion(question?.confirmed ?? false));
  dialog.addEventListener('close', () => {
    if (question && !dialog.open) finishQuestion(question.confirmed);
  });

  // Toasts shown inside a dialog go back to the page when it closes.
  document.addEventListener('close', () => {
    const line = $('toast');
    if (line.parentElement !== document.body && !line.closest('dialog[open]')) document.body.append(line);
  }, true);
}
