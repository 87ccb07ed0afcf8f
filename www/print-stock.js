// The print workshop screen "Správa 3D tisku": the hub that owns the loaded
// stock (the four stores, the profile, the extra items), the tabs, the
// notices and a registry of sections. Each section (the stock, the
// dashboard, the lists; later the print log, the job board and the rest)
// gets the shared services and is drawn again after every load.

import { changeStore, changeStores, readStockStores, openStockDatabase } from './print-stock-db.js';
import { readStockStore, onWrite, STOCK_DB, STOCK_STORES } from './idb.js';
import { spoolSwatch, spoolPercent } from './print-stock-rules.js';
import { loadProfile, saveProfile as storeProfile } from './print-stock-profile.js';
import { loadExtras } from './quote-wizard.js';
import { setupStockSpools } from './print-stock-spools.js';
import { setupStockOverview } from './print-stock-overview.js';
import { setupStockLists } from './print-stock-lists.js';

export { changeStore, changeStores };

export const TABS = Object.freeze(['overview', 'spools', 'quotes']);
export const NOTICE_SCOPES = Object.freeze(['global', 'printers', 'profile', 'notifications', 'quotes']);
export const STOCK_TEXT = Object.freeze({
  openFailed: 'Místní sklad se nepodařilo otevřít.',
  loading: 'Načítám sklad…',
  settingsFailed: 'Nastavení dílny se nepodařilo uložit.',
});
// Above this many spools a reload says that it is loading.
const BIG_STOCK = 400;

const byId = (id) => document.getElementById(id);

/*
 * setupPrintStock({confirm, toast, onImportStl, onImportProject, onOpenStock})
 *   → {open, openTab, prefillQuote, quoteApi, register}
 */
export function setupPrintStock({
  confirm = async () => {}, toast = () => {}, onImportStl = () => {}, onImportProject = () => {}, onOpenStock = () => {},
} = {}) {
  const root = byId('stock-root');
  const state = {
    spools: [], quotes: [], prints: [], printers: [],
    profile: loadProfile(),
    extras: loadExtras(),
    ready: false,
    loading: null,
    tab: 'overview',
  };
  const sections = [];

  function notice(scope, text) {
    const wanted = NOTICE_SCOPES.includes(scope) ? scope : 'global';
    for (const line of document.querySelectorAll('[data-stock-notice]')) {
      line.textContent = line.dataset.stockNotice === wanted ? String(text ?? '') : '';
    }
    if (text) toast(String(text));
  }

  // Sections of the tab on screen are drawn now, the others when their tab
  // is shown.
  const onScreen = (section) => !Array.isArray(section.tabs) || section.tabs.includes(state.tab);
  function drawSection(section) {
    section.dirty = false;
    try {
      section.render?.();
    } catch (e) {
      console.error('workshop section failed to draw:', e);
    }
  }
  function draw() {
    for (const section of sections) {
      if (onScreen(section)) drawSection(section);
      else section.dirty = true;
    }
  }

  function setLoading(on) {
    root?.toggleAttribute('aria-busy', on);
    const line = byId('stock-loading');
    if (line) {
      line.hidden = !on;
      line.textContent = on ? STOCK_TEXT.loading : '';
    }
  }

  // Reloads the four stores (or those a change touched); `keepId` is the
  // spool to keep selected.
  async function refresh(keepId = null, stores = undefined) {
    const big = !state.ready || state.spools.length > BIG_STOCK;
    if (big) setLoading(true);
    try {
      const rows = await readStockStores(state.ready ? stores : undefined);
      Object.assign(state, rows, { ready: true });
      if (keepId !== null && keepId !== undefined) state.keepId = keepId;
      draw();
      state.keepId = null;
    } finally {
      if (big) setLoading(false);
    }
  }

  function reloadProfile() {
    state.profile = loadProfile();
    draw();
  }

  function reloadExtras() {
    state.extras = loadExtras();
    draw();
  }

  // A change through the write path, then a reload; its failure is the
  // notice of the given scope.
  async function change(store, fn, { scope = 'global', keepId = null } = {}) {
    try {
      const result = await changeStore(store, fn);
      await refresh(keepId, [store]);
      return result;
    } catch (e) {
      notice(scope, e.message);
      throw e;
    }
  }

  function openTab(tab) {
    state.tab = TABS.includes(tab) ? tab : 'overview';
    for (const button of root?.querySelectorAll('[data-stock-tab]') ?? []) {
      const on = button.dataset.stockTab === state.tab;
      button.setAttribute('aria-selected', String(on));
      button.setAttribute('aria-pressed', String(on));
    }
    for (const panel of root?.querySelectorAll('[data-stock-panel]') ?? []) panel.hidden = panel.dataset.stockPanel !== state.tab;
    for (const section of sections) if (section.dirty && onScreen(section)) drawSection(section);
  }

  const whenReady = () => {
    if (state.ready) return Promise.resolve();
    state.loading ??= openStockDatabase().then(() => refresh()).catch((e) => {
      state.loading = null;
      notice('global', STOCK_TEXT.openFailed);
      throw e;
    });
    return state.loading;
  };

  async function open() {
    reloadProfile();
    reloadExtras();
    try {
      if (state.ready) await refresh();
      else await whenReady();
    } catch {
      // the notice is shown; the screen stays empty
    }
  }

  function saveProfile(patch) {
    const { profile, saved } = storeProfile(patch);
    state.profile = profile;
    draw();
    if (!saved) notice('profile', STOCK_TEXT.settingsFailed);
    return saved;
  }

  const services = {
    state,
    changeStore,
    changeStores,
    change,
    refresh,
    reloadExtras,
    notice,
    confirm,
    toast,
    openTab,
    openStock: onOpenStock,
    // Workshop alerts arrive with the notifications; until then they do nothing.
    alert: () => {},
    onImportStl,
    onImportProject,
    whenReady: () => whenReady(),
    reloadProfile,
    saveProfile,
  };

  function register(section) {
    const made = typeof section === 'function' ? section(services) : section;
    if (made) sections.push(made);
    if (state.ready && made) drawSection(made);
    return made;
  }

  const quoteApi = {
    // Before the stock is loaded the spools are read without creating the
    // database (a device without a workshop keeps none).
    getSpools: async () => {
      const rows = state.ready ? state.spools : await readStockStore('spools').catch(() => []);
      return rows.map((s) => ({ ...s, swatch: spoolSwatch(s), pct: spoolPercent(s) }));
    },
    getPrinters: () => state.printers.slice(),
    getDefaultPrinter: () => state.printers.find((p) => p?.isDefault) ?? state.printers[0] ?? null,
    getProfile: () => state.profile,
    saveProfile,
    addQuote: async (quote) => {
      let stored = null;
      await change('quotes', async (quotes) => {
        const id = await quotes.put(quote);
        stored = await quotes.get(id);
      }, { scope: 'quotes' });
      return stored;
    },
    openStudioWith: () => {},
    openAddSpool: () => spools.openAdd(),
    whenReady,
    refresh: () => refresh(),
  };

  for (const button of root?.querySelectorAll('[data-stock-tab]') ?? []) {
    button.addEventListener('click', () => openTab(button.dataset.stockTab));
  }
  for (const link of root?.querySelectorAll('[data-stock-go]') ?? []) {
    link.addEventListener('click', () => openTab(link.dataset.stockGo));
  }

  const spools = register(setupStockSpools);
  register(setupStockOverview);
  register(setupStockLists);
  openTab('overview');

  // Stock written by another page of the client, or by a restore or sync
  // here: the touched stores are read again (once for a burst of notices).
  let pending = null;
  onWrite((n) => {
    if (n.database !== STOCK_DB || !state.ready) return;
    if (n.local && n.source !== 'sync' && n.source !== 'restore') return;
    const touched = Object.keys(n.stores ?? {}).filter((store) => STOCK_STORES.includes(store));
    if (touched.length === 0) return;
    if (!pending) {
      pending = new Set();
      queueMicrotask(() => {
        const stores = [...pending];
        pending = null;
        refresh(null, stores).catch((e) => notice('global', e.message));
      });
    }
    for (const store of touched) pending.add(store);
  });

  // Another device's changes, applied by the sync engine.
  globalThis.addEventListener?.('plaxitor-sync-applied', (event) => {
    const keys = Array.isArray(event.detail?.keys) ? event.detail.keys : Array.isArray(event.detail) ? event.detail : [];
    if (keys.includes('x:profile')) reloadProfile();
    if (keys.includes('x:extras')) reloadExtras();
    if (keys.some((k) => typeof k === 'string' && k.startsWith('s:')) && state.ready) {
      refresh().catch((e) => notice('global', e.message));
    }
  });

  return {
    open,
    openTab,
    // The quick calculator arrives with the job board.
    prefillQuote: () => {},
    quoteApi,
    register,
  };
}
