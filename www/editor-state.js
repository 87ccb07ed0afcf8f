// The editor's working copy of the body list with its selection and the
// undo and redo stacks. Every change goes through `commit`: the new list is
// checked whole, the current list's JSON text becomes an undo entry, and
// only then is anything changed, so a refusal leaves the list, the
// selection and both stacks exactly as they were. Pure: no DOM, no three.js.

import { valid } from './model.js';

export const UNDO_ENTRIES = 50;
export const UNDO_CHARS = 32_000_000;

// The error of a refused edit; its message is the Czech text to show.
export class EditRefused extends Error {}

export const refuse = (message) => {
  throw new EditRefused(message);
};

// A stack of JSON texts that keeps its total length. Trimming drops the
// oldest entries while more than one is left and the stack holds more than
// `entries` texts or more than `chars` characters.
export function createStack({ entries = UNDO_ENTRIES, chars = UNDO_CHARS } = {}) {
  let items = [];
  let total = 0;
  return {
    get length() {
      return items.length;
    },
    get chars() {
      return total;
    },
    push(text) {
      items.push(text);
      total += text.length;
      let drop = 0;
      let left = total;
      while (items.length - drop > 1 && (items.length - drop > entries || left > chars)) {
        left -= items[drop].length;
        drop += 1;
      }
      if (drop) {
        items = items.slice(drop);
        total = left;
      }
    },
    pop() {
      const text = items.pop();
      if (text !== undefined) total -= text.length;
      return text;
    },
    clear() {
      items = [];
      total = 0;
    },
  };
}

/*
 * createEditorState({ check, limits }) → the working copy.
 * check(bodies) → boolean, the whole-list rules (default `valid`).
 */
export function createEditorState({ check = valid, limits } = {}) {
  let bodies = [];
  let text = '[]';
  let selected = null;
  const history = createStack(limits);
  const future = createStack(limits);

  // Undo and redo: the newest entry of `from` becomes the list, the current
  // list goes on `to`. The current body stays current while it exists (the
  // next edit must not land on another part), else the last body is selected.
  function step(from, to) {
    if (!from.length) return false;
    to.push(text);
    const restored = from.pop();
    adopt(JSON.parse(restored), restored);
    if (!exists(selected)) selected = bodies.at(-1)?.id ?? null;
    return true;
  }

  const exists = (id) => id !== null && bodies.some((b) => b.id === id);

  function adopt(list, listText) {
    bodies = list;
    text = listText;
  }

  return {
    get bodies() {
      return bodies;
    },
    // The JSON text of the current list: copies are parsed from it.
    get text() {
      return text;
    },
    get selected() {
      return exists(selected) ? selected : null;
    },
    get canUndo() {
      return history.length > 0;
    },
    get canRedo() {
      return future.length > 0;
    },
    get depth() {
      return { undo: history.length, redo: future.length, undoChars: history.chars };
    },
    current() {
      return bodies.find((b) => b.id === selected) ?? null;
    },
    snapshot() {
      return JSON.parse(text);
    },
    select(id) {
      selected = exists(id) ? id : null;
    },
    // A new working list (a deep copy) and a new history.
    load(list) {
      const listText = JSON.stringify(Array.isArray(list) ? list : []);
      adopt(JSON.parse(listText), listText);
      history.clear();
      future.clear();
      selected = bodies[0]?.id ?? null;
    },
    /*
     * Applies a new list as one undo step. `next` becomes the working list
     * as it is (callers hand over lists they built from copies); with
     * `copy` it is copied first. `message` is the refusal when the rules
     * fail; `select` the id to select (a missing one keeps the selection
     * when it still exists, else the last body). Throws EditRefused.
     */
    commit(next, { message = 'Model obsahuje neplatné rozměry.', select, copy = false } = {}) {
      if (!Array.isArray(next) || !check(next)) refuse(message);
      const nextText = JSON.stringify(next);
      const list = copy ? JSON.parse(nextText) : next;
      history.push(text);
      future.clear();
      adopt(list, nextText);
      const keep = select !== undefined ? select : selected;
      selected = exists(keep) ? keep : bodies.at(-1)?.id ?? null;
      return true;
    },
    undo: () => step(history, future),
    redo: () => step(future, history),
  };
}
