// The lists of the workshop screen: the shopping list of filaments, the
// extra items (magnets, screws, inserts) and the workshop backup.

import { h } from './app-dom.js';
import { shoppingList, workshopBackup, workshopBackupName, workshopBackupError, spoolPieces } from './print-stock-rules.js';
import { readStockStores, restoreWorkshopStores } from './print-stock-db.js';
import { saveProfile as storeProfile } from './print-stock-profile.js';
import { saveExtras } from './quote-wizard.js';
import { typedCents } from './quote-calc.js';
import { formatMoney, formatNumber, parseNumber, countText } from './format.js';
import { download } from './files.js';
import { swatchElement } from './print-stock-spools.js';

const byId = (id) => document.getElementById(id);
const QUOTE_DESIGN_KEY = 'plaxitor-quote-design';
export const LIST_TEXT = Object.freeze({
  nothing: 'Všechny barvy jsou nad minimálním stavem — nic není potřeba dokupovat.',
  copied: 'Seznam zkopírován do schránky.',
  copyRefused: 'Zkopírování není povoleno — použij stažení TXT.',
  downloaded: 'Nákupní seznam stažen.',
  txtName: 'Nakupni-seznam-filamentu.txt',
  noExtras: 'Zatím nic. Položky přidáš tady, nebo rovnou v Cenové nabídce (＋ Přidat položku).',
  settingsFailed: 'Nastavení dílny se nepodařilo uložit.',
  exported: 'Záloha celé dílny stažena.',
  exportFailed: 'Zálohu dílny se nepodařilo vytvořit.',
  readFailed: 'Zálohu se nepodařilo načíst.',
});

const spoolsText = (n) => countText(n, 'cívka', 'cívky', 'cívek');
const printersText = (n) => countText(n, 'tiskárna', 'tiskárny', 'tiskáren');
const colorsText = (n) => countText(n, 'barva', 'barvy', 'barev');

function storedQuoteDesign() {
  try {
    const design = JSON.parse(globalThis.localStorage.getItem(QUOTE_DESIGN_KEY));
    return design && typeof design === 'object' ? design : null;
  } catch {
    return null;
  }
}

export function setupStockLists(services) {
  const { state, notice } = services;
  const currency = () => state.profile?.currency;
  const money = currency;

  // --- shopping list ---------------------------------------------------------

  const dialog = byId('stock-shopping-dialog');
  let current = null;
  function drawShopping() {
    current = shoppingList(state.spools, state.profile);
    const rows = current.rows.map(({ spool, need, estimate }) => h('li', { class: 'shopping-row', 'data-id': String(spool.id) },
      swatchElement(spool, state.profile),
      h('div', {},
        h('strong', { text: spool.label || 'Cívka' }),
        h('small', { text: [spool.material, spool.brand, spool.color, `skladem ${spoolPieces(spool)} ks`].filter(Boolean).join(' · ') })),
      h('span', { class: 'shopping-need', text: `Dokoupit ${need} ks` }),
      h('span', { class: 'shopping-estimate', text: formatMoney(estimate, money()) })));
    byId('stock-shopping-summary').textContent = current.rows.length
      ? `${colorsText(current.rows.length)} k doplnění · odhad ${formatMoney(current.sum, money())}`
      : LIST_TEXT.nothing;
    byId('stock-shopping-rows').replaceChildren(...rows);
    byId('stock-shopping-copy').disabled = current.rows.length === 0;
    byId('stock-shopping-download').disabled = current.rows.length === 0;
  }
  byId('stock-shopping')?.addEventListener('click', () => {
    drawShopping();
    dialog.showModal();
  });
  byId('stock-shopping-close')?.addEventListener('click', () => dialog.close());
  byId('stock-shopping-copy')?.addEventListener('click', async () => {
    try {
      await navigator.clipboard.writeText(current.text);
      notice('global', LIST_TEXT.copied);
    } catch {
      notice('global', LIST_TEXT.copyRefused);
    }
  });
  byId('stock-shopping-download')?.addEventListener('click', () => {
    download(new Blob([`${current.text}\n`], { type: 'text/plain;charset=utf-8' }), LIST_TEXT.txtName, 'text/plain;charset=utf-8');
    notice('global', LIST_TEXT.downloaded);
  });

  // --- extra items -----------------------------------------------------------

  const extrasList = byId('stock-extras');
  const store = (list) => {
    const saved = saveExtras(list);
    services.reloadExtras();
    if (!saved) notice('global', LIST_TEXT.settingsFailed);
    return saved;
  };
  const withItem = (id, patch) => store(state.extras.map((item) => (item.id === id ? { ...item, ...patch } : item)));

  function drawExtras() {
    if (!extrasList) return;
    const unit = currency() === 'EUR' ? '€/ks' : 'Kč/ks';
    if (state.extras.length === 0) {
      extrasList.replaceChildren(h('li', { class: 'extras-empty', text: LIST_TEXT.noExtras }));
      return;
    }
    extrasList.replaceChildren(...state.extras.map((item) => {
      const price = h('input', { type: 'text', inputmode: 'decimal', 'aria-label': `Cena za kus: ${item.name}`, value: formatNumber((Number(item.priceCents) || 0) / 100, 2, { group: false }) });
      const stock = h('input', { type: 'text', inputmode: 'numeric', placeholder: 'nesleduji', 'aria-label': `Skladem: ${item.name}`, value: item.stock === null || item.stock === undefined ? '' : String(item.stock) });
      price.addEventListener('change', () => {
        const n = parseNumber(price.value);
        withItem(item.id, { priceCents: Number.isFinite(n) ? Math.max(0, typedCents(n)) : 0 });
      });
      stock.addEventListener('change', () => {
        const n = parseNumber(stock.value);
        withItem(item.id, { stock: stock.value.trim() === '' || !Number.isFinite(n) ? null : Math.max(0, Math.round(n)) });
      });
      const remove = h('button', { type: 'button', class: 'button small', 'aria-label': `Smazat ${item.name}`, text: '✕' });
      remove.addEventListener('click', () => store(state.extras.filter((i) => i.id !== item.id)));
      return h('li', { class: `extras-row${item.stock === 0 ? ' empty' : ''}`, 'data-id': String(item.id) },
        h('span', { class: 'extras-name', text: item.name }),
        h('label', {}, price, h('span', { text: unit })),
        h('label', {}, stock, h('span', { text: 'ks skladem' })),
        remove);
    }));
  }

  byId('stock-extras-form')?.addEventListener('submit', (event) => {
    event.preventDefault();
    const form = event.currentTarget;
    const name = form.elements.namedItem('name').value.trim().slice(0, 80);
    if (!name) {
      notice('global', 'Zadej název položky.');
      return;
    }
    const n = parseNumber(form.elements.namedItem('price').value);
    const key = name.toLocaleLowerCase('cs');
    const item = {
      id: globalThis.crypto?.randomUUID?.() ?? String(Date.now()),
      name,
      priceCents: Number.isFinite(n) ? Math.max(0, typedCents(n)) : 0,
      stock: null,
    };
    if (store([item, ...state.extras.filter((i) => i.name.trim().toLocaleLowerCase('cs') !== key)])) {
      form.reset();
      notice('global', `Položka „${name}“ přidána.`);
    }
  });

  // --- backup ----------------------------------------------------------------

  byId('stock-backup-export')?.addEventListener('click', async () => {
    try {
      await services.whenReady();
      const stores = await readStockStores();
      const doc = workshopBackup({ profile: state.profile, quoteDesign: storedQuoteDesign(), stores });
      download(new Blob([JSON.stringify(doc, null, 2)], { type: 'application/json' }), workshopBackupName(new Date()), 'application/json');
      notice('profile', LIST_TEXT.exported);
    } catch (e) {
      console.warn('workshop backup failed:', e);
      notice('profile', LIST_TEXT.exportFailed);
    }
  });

  const input = byId('stock-backup-file');
  byId('stock-backup-import')?.addEventListener('click', () => input?.click());
  input?.addEventListener('change', async () => {
    const file = input.files?.[0];
    input.value = '';
    if (!file) return;
    let backup;
    try {
      backup = JSON.parse(await file.text());
      const error = workshopBackupError(backup);
      if (error) throw new Error(error);
    } catch (e) {
      notice('profile', e instanceof SyntaxError ? 'Soubor není platná záloha dílny Morvanel.' : e.message || LIST_TEXT.readFailed);
      return;
    }
    const counts = `${spoolsText(backup.spools.length)}, ${printersText(backup.printers.length)}`;
    await services.confirm('Obnovit zálohu dílny?', `Přepíše aktuální sklad, tiskárny, nabídky a deník daty ze zálohy (${counts}).`, async () => {
      try {
        await services.whenReady().catch(() => {});
        const restored = await restoreWorkshopStores(backup);
        if (backup.profile && typeof backup.profile === 'object' && !Array.isArray(backup.profile)) {
          storeProfile(backup.profile, undefined, { replace: true });
        }
        services.reloadProfile();
        await services.refresh();
        notice('profile', `Obnoveno ze zálohy (${spoolsText(restored.spools)}, ${printersText(restored.printers)}).`);
      } catch (e) {
        notice('profile', e?.message || LIST_TEXT.readFailed);
      }
    }, 'Obnovit zálohu');
  });

  return { tabs: ['spools'], render: drawExtras };
}
