// The local sample assembly: on a page served from this computer, a file
// "local-models/desk-shelf/assembly.json" next to the page offers a
// designer button whose dialog creates a new project from it.

import { parseProject } from './projects.js';
import { MAX_PROJECT_BYTES } from './mesh-data.js';
import { messageOf } from './app-text.js';
import { isRecord } from './checks.js';

export const LOCAL_SAMPLE_URL = 'local-models/desk-shelf/assembly.json';
export const LOCAL_HOSTS = Object.freeze(['localhost', '127.0.0.1', '[::1]']);
export const LOCAL_SAMPLE_TEXT = Object.freeze({
  missing: 'Místní sestava není dostupná.',
  name: 'Místní sestava',
});

export const isLocalHost = (hostname) => LOCAL_HOSTS.includes(String(hostname));


// The project ({ name, document }) of the assembly's text: a project file,
// or a plain record with `bodies` (and an optional `name`). The repository
// checks the document when it creates the project.
export function sampleProject(text) {
  const value = JSON.parse(text);
  if (isRecord(value) && 'format' in value) return parseProject(text);
  if (!isRecord(value) || !Array.isArray(value.bodies)) throw new Error(LOCAL_SAMPLE_TEXT.missing);
  const name = typeof value.name === 'string' && value.name.trim() ? value.name : LOCAL_SAMPLE_TEXT.name;
  return { name, document: { bodies: value.bodies, photoDraft: null } };
}

// Whether the answer to the HEAD request names an existing JSON file.
export const isJsonAnswer = (response) => Boolean(response?.ok)
  && /(^|[/+])json\b/i.test(String(response.headers?.get?.('content-type') ?? ''));

/*
 * setupLocalSample({ run, create, hostname, fetch }) checks for the file
 * (only on this computer's host names) and binds the button
 * `local-sample-open` and the dialog `local-sample-dialog`. create({ name,
 * document }) makes and opens the new project. Answers { checked }: a
 * promise of whether the file is offered.
 */
export function setupLocalSample({ run, create, hostname = location.hostname, fetch = globalThis.fetch.bind(globalThis) }) {
  const byId = (id) => document.getElementById(id);
  const card = byId('local-sample-card');
  const dialog = byId('local-sample-dialog');
  const status = byId('local-sample-status');
  const url = new URL(LOCAL_SAMPLE_URL, document.baseURI).href;

  const checked = (async () => {
    if (!isLocalHost(hostname)) return false;
    try {
      return isJsonAnswer(await fetch(url, { method: 'HEAD', cache: 'no-store' }));
    } catch {
      return false;
    }
  })().then((offered) => {
    if (card) {
      card.hidden = !offered;
      card.dataset.checked = offered ? 'offered' : 'absent';
    }
    return offered;
  });

  async function load() {
    let text;
    try {
      const response = await fetch(url, { cache: 'no-store' });
      if (!response.ok) throw new Error(LOCAL_SAMPLE_TEXT.missing);
      const size = Number(response.headers.get('content-length'));
      if (size > MAX_PROJECT_BYTES) throw new Error(LOCAL_SAMPLE_TEXT.missing);
      text = await response.text();
    } catch {
      throw new Error(LOCAL_SAMPLE_TEXT.missing);
    }
    return sampleProject(text);
  }

  byId('local-sample-open')?.addEventListener('click', () => {
    status.textContent = '';
    byId('local-sample-create').disabled = false;
    dialog.showModal();
  });
  byId('local-sample-cancel')?.addEventListener('click', () => dialog.close());
  byId('local-sample-form')?.addEventListener('submit', (event) => {
    event.preventDefault();
    const button = byId('local-sample-create');
    button.disabled = true;
    run(async () => {
      try {
        await create(await load());
        if (dialog.open) dialog.close();
      } catch (e) {
        status.textContent = messageOf(e);
      } finally {
        button.disabled = false;
      }
    });
  });
  return { checked };
}
