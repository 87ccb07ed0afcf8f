// The state the shell's modules share: the repository, the settings, the
// open project record and the active screen. The save loop keeps its own
// counters (app-save.js).

import { defaults } from './projects.js';
import { desktopBackup } from './sync.js';

export const SCREENS = Object.freeze(['projects', 'editor', 'photo', 'designer', 'library', 'stock', 'inbox', 'settings', 'wiki', 'login']);

export const shell = {
  repo: null,
  settings: { ...defaults },
  current: null, // the open project record, its document possibly ahead of the stored one
  active: 'projects',
  backup: desktopBackup({ enabled: false }),
  editor: null, // the 3D editor once it is set up
  slicer: null, // the slicer dialog ({open}) once it is set up
  print: null, // the print dialog ({open, setQuote}) once it is set up
};

// Until the sign-in gate exists every device counts as signed in.
export const signedIn = () => true;

export const onDesktop = () => location.hostname === '127.0.0.1' && location.port === '18790';
export const isPc = () => document.documentElement.classList.contains('pc');

export const STORAGE_TEXT = Object.freeze({
  onComputer: 'Projekty se ukládají v počítači',
  onPhone: 'Projekty se ukládají v telefonu',
});
