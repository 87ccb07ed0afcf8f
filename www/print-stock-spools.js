// The spool inventory of the workshop screen: the cards with their steps,
// the filters and search, the colour filter dialog, the colour dots, and
// the add and detail dialogs. Every write goes through the hub's `change`.

import { h } from './app-dom.js';
import { fold, names, brands, colors, hasFacet, colorHex, materialTemps } from './filament-catalog.js';
import {
  spoolPieces, spoolPercent, stockLevel, LEVEL_COLORS, isLowSpool, spoolSwatch, stepPieces, stepPercent,
  spoolFromForm, editedSpool, spoolFinish, spoolQuality, CALIBRATION, FALLBACK_SWATCH, HEX,
} from './print-stock-rules.js';
import { formatMoney } from './format.js';

export const MATERIALS = Object.freeze([
  ['PLA', 'PLA'], ['PETG', 'PETG'], ['ABS', 'ABS'], ['ASA', 'ASA'], ['TPU', 'TPU'], ['PA', 'PA / Nylon'], ['PC', 'PC'], ['Jiný', 'Jiný'],
]);
export const FINISH_NAMES = Object.freeze({ lesk: 'Lesk', mat: 'Mat', silk: 'Hedvábí' });
export const QUALITY_NAMES = Object.freeze({ good: 'Dobrá', medium: 'Průměrná', bad: 'Špatná' });
// Cards drawn at once; more follow as the list is scrolled to its end.
const CARDS_AT_ONCE = 24;
const UNDO_TIME = 6000;
const byId = (id) => document.getElementById(id);
const czech = new Intl.Collator('cs');
const dateText = (iso) => {
  const d = new Date(iso);
  return Number.isFinite(d.getTime()) ? d.toLocaleDateString('cs-CZ') : '';
};

// The record of the given id (ids of the page are texts, stored ids numbers).
export const findById = (list, id) => list.find((r) => String(r?.id) === String(id)) ?? null;

// The folded text a search runs over, made once per record.
const haystacks = new WeakMap();
function haystack(spool) {
  let text = haystacks.get(spool);
  if (text === undefined) {
    const finish = spoolFinish(spool);
    text = ` ${fold([
      spool.label, spool.material, FINISH_NAMES[finish], finish === 'silk' ? 'silk' : '', spool.printTemp,
      spool.brand ? names(spool.brand) : '', spool.color ? names(spool.color) : '', spool.note,
    ].flat().filter((v) => v !== undefined && v !== null && v !== '').join(' '))} `;
    haystacks.set(spool, text);
  }
  return text;
}

export function spoolMatches(spool, filter) {
  if (filter.quality && spoolQuality(spool) !== filter.quality) return false;
  const words = fold(filter.query);
  if (words && !words.split(' ').every((w) => haystack(spool).includes(w))) return false;
  return hasFacet(spool, 'brand', filter.brand) && hasFacet(spool, 'color', filter.color);
}

// A swatch element (ring in the level colour) for a spool, or a colour.
export function swatchElement(spool, profile, { level = spool ? stockLevel(spool, profile) : null, color } = {}) {
  const dot = h('span', { class: `spool-swatch${level ? ` level-${level}` : ''}`, 'aria-hidden': 'true' });
  dot.style.setProperty('--swatch', color ?? spoolSwatch(spool));
  if (level) dot.style.setProperty('--ring', LEVEL_COLORS[level]);
  return dot;
}

export function detailsLine(spool) {
  const parts = [spool.material, FINISH_NAMES[spoolFinish(spool)], spool.brand, spool.printTemp].filter(Boolean);
  if (spool.driedAt && dateText(spool.driedAt)) parts.push(`☀ ${dateText(spool.driedAt)}`);
  return parts.join(' · ') || 'Filament';
}

/*
 * spoolCard(spool, services, actions) — one card with its steps.
 */
export function spoolCard(spool, { state }, actions) {
  const pieces = spoolPieces(spool);
  const pct = spoolPercent(spool);
  const level = stockLevel(spool, state.profile);
  const bar = h('span', { class: 'spool-bar-fill' });
  bar.style.width = `${pct}%`;
  const button = (label, act, disabled = false) => {
    const b = h('button', { type: 'button', class: 'button small', 'data-act': act, disabled, text: label });
    b.addEventListener('click', () => actions[act](spool));
    return b;
  };
  return h('article', { class: `spool-card${isLowSpool(spool, state.profile) ? ' low' : ''}`, 'data-id': String(spool.id), 'data-level': level },
    h('div', { class: 'spool-card-head' },
      swatchElement(spool, state.profile, { level }),
      h('div', { class: 'spool-card-title' },
        h('h3', { class: 'spool-label', text: spool.label || 'Cívka' }),
        h('span', { class: `quality-badge quality-${spoolQuality(spool)}`, text: QUALITY_NAMES[spoolQuality(spool)] })),
    ),
    h('p', { class: 'spool-details', text: detailsLine(spool) }),
    h('p', { class: 'spool-count' }, h('strong', { text: `${pieces} ks · ${pct} %` }), ' ', h('span', { class: 'spool-price', text: formatMoney(spool.priceCents, state.profile.currency) })),
    h('div', { class: 'spool-bar', role: 'presentation' }, bar),
    h('div', { class: 'spool-actions' },
      button('−10 %', 'percent', pct === 0),
      button('−1 ks', 'minus', pieces === 0),
      button('＋1 ks', 'plus'),
      button('Detail', 'detail'),
      button('Cena', 'price')),
  );
}

// A colour dot tile of a spool.
export function spoolDot(spool, { state }, onTap) {
  const level = stockLevel(spool, state.profile);
  const tile = h('button', {
    type: 'button', class: `spool-dot${String(state.calcSpoolId) === String(spool.id) ? ' selected' : ''}`, 'data-id': String(spool.id),
    title: spool.label || '',
  },
  swatchElement(spool, state.profile, { level }),
  h('span', { class: 'spool-dot-badge', text: `${spoolPieces(spool)} ks` }),
  h('span', { class: 'spool-dot-name', text: spool.color || spool.label || 'Cívka' }));
  tile.addEventListener('click', () => onTap(spool));
  return tile;
}

// Brands, colours and labels repeat across reloads: their folded texts are
// kept (a bounded memo).
const foldMemo = new Map();
function folded(text) {
  const key = text === undefined || text === null ? '' : String(text);
  let out = foldMemo.get(key);
  if (out === undefined) {
    if (foldMemo.size > 50_000) foldMemo.clear();
    out = fold(key);
    foldMemo.set(key, out);
  }
  return out;
}

// The values that at least one spool has by `hasFacet`, folding each spool
// once instead of once per value.
function offeredValues(spools, field, values) {
  const own = new Set();
  const labels = [];
  for (const s of spools) {
    const v = s?.[field];
    if (v !== undefined && v !== null && v !== '') own.add(folded(v));
    else labels.push(` ${folded(s?.label)} `);
  }
  return values.filter((value) => own.has(folded(value)) || (labels.length > 0 && names(value).some((n) => {
    const word = folded(n);
    return word !== '' && labels.some((l) => l.includes(` ${word} `));
  })));
}

const option = (value, label, selected = false) => h('option', { value, selected, text: label });
const uniqueSorted = (values) => [...new Set(values.filter((v) => typeof v === 'string' && v.trim() !== '').map((v) => v.trim()))].sort(czech.compare);

export function setupStockSpools(services) {
  const { state, change, notice } = services;
  state.filter = { query: '', brand: '', color: '', quality: '' };
  state.calcSpoolId = null;
  state.brandValues = [];
  state.colorValues = [];
  let shown = CARDS_AT_ONCE;
  let undoTimer = null;

  const el = {
    search: byId('stock-search'),
    brand: byId('stock-brand'),
    quality: byId('stock-quality'),
    colorButton: byId('stock-color-button'),
    cards: byId('stock-cards'),
    dots: byId('stock-dots'),
    more: byId('stock-more'),
    undo: byId('stock-undo'),
    add: byId('stock-add-dialog'),
    addForm: byId('stock-add-form'),
    addStatus: byId('stock-add-status'),
    detail: byId('stock-detail-dialog'),
    detailForm: byId('stock-detail-form'),
    colorDialog: byId('stock-color-dialog'),
  };
  if (!el.cards) return null;

  const visible = () => state.spools.filter((s) => spoolMatches(s, state.filter));

  // Offers "Vrátit" on the notice of a step for a few seconds: it writes the
  // record back as it was (one write).
  function offerUndo(text, restore) {
    notice('global', text);
    clearTimeout(undoTimer);
    el.undo.replaceChildren();
    const button = h('button', { type: 'button', class: 'button small', id: 'stock-undo-button', text: 'Vrátit' });
    button.addEventListener('click', async () => {
      clearTimeout(undoTimer);
      el.undo.hidden = true;
      await restore().catch(() => {});
    });
    el.undo.append(h('span', { text }), button);
    el.undo.hidden = false;
    undoTimer = setTimeout(() => { el.undo.hidden = true; }, UNDO_TIME);
  }

  const putBack = (record) => () => change('spools', (s) => s.put(record), { keepId: record.id });

  async function step(spool, next, text, alerts) {
    const stored = await change('spools', async (s) => {
      await s.put(next);
      return s.get(next.id);
    }, { keepId: spool.id }).catch(() => null);
    if (!stored) return;
    alerts(stored);
    offerUndo(text(stored), putBack(spool));
  }

  const actions = {
    plus: (spool) => step(spool, stepPieces(spool, 1), (s) => `${s.label}: ${spoolPieces(s)} ks skladem.`, () => {}),
    minus: (spool) => step(spool, stepPieces(spool, -1), (s) => `${s.label}: ${spoolPieces(s)} ks skladem.`, (s) => {
      const level = stockLevel(s, state.profile);
      if (level === 'empty') services.alert('notifyEmptySpool', '🔴 Vyprodaná cívka', `${s.label} má 0 ks — přidej do nákupního seznamu.`, `empty-${s.id}`);
      else if (level === 'min') services.alert('notifyLowSpool', '🟠 Nízký stav filamentu', `${s.label}: zbývá už jen ${spoolPieces(s)} ks.`, `low-${s.id}`);
    }),
    percent: (spool) => step(spool, stepPercent(spool, -10), (s) => `${s.label}: zbývá ${spoolPercent(s)} %.`, (s) => {
      const pct = spoolPercent(s);
      if (pct === 0) services.alert('notifyEmptySpool', '🔴 Cívka je prázdná', `${s.label} má 0 % zůstatek.`, `empty-${s.id}`);
      else if (pct <= 20) services.alert('notifyLowSpool', '🟠 Dochází filament', `${s.label}: zbývá ${pct} %.`, `low-${s.id}`);
    }),
    detail: (spool) => openDetail(spool.id),
    price: (spool) => {
      state.calcSpoolId = spool.id;
      services.openTab('quotes');
      render();
    },
  };
  services.spoolActions = actions;

  // --- filters -------------------------------------------------------------

  function fillFilters() {
    state.brandValues = uniqueSorted([...brands, ...state.spools.map((s) => s.brand)]);
    state.colorValues = uniqueSorted([...colors, ...state.spools.map((s) => s.color)]);
    byId('stock-brand-list')?.replaceChildren(...state.brandValues.map((v) => h('option', { value: v })));
    byId('stock-color-list')?.replaceChildren(...state.colorValues.map((v) => h('option', { value: v })));
    const offered = (field, values) => offeredValues(state.spools, field, values);
    const brandsHad = offered('brand', state.brandValues);
    if (state.filter.brand && !brandsHad.includes(state.filter.brand)) brandsHad.unshift(state.filter.brand);
    el.brand.replaceChildren(option('', 'Všechny značky'), ...brandsHad.map((v) => option(v, v, v === state.filter.brand)));
    el.brand.value = state.filter.brand;
    state.colorFilter = ['', ...offered('color', state.colorValues)];
    if (state.filter.color && !state.colorFilter.includes(state.filter.color)) state.colorFilter.push(state.filter.color);
    drawColorButton();
  }

  // The dot of a colour filter entry.
  function colorDot(name) {
    if (!name) return null;
    const first = state.spools.find((s) => hasFacet(s, 'color', name));
    if (first) return spoolSwatch(first);
    const key = fold(name).split(' ').find((w) => Object.hasOwn(colorHex, w));
    return key ? colorHex[key] : FALLBACK_SWATCH;
  }

  function drawColorButton() {
    const name = state.filter.color;
    const dot = h('span', { class: `spool-swatch${name ? '' : ' all-colors'}`, 'aria-hidden': 'true' });
    if (name) dot.style.setProperty('--swatch', colorDot(name));
    el.colorButton.replaceChildren(dot, h('span', { text: name || 'Všechny barvy' }));
  }

  function openColorDialog() {
    const list = byId('stock-color-options');
    list.replaceChildren(...state.colorFilter.map((name) => {
      const pieces = state.spools.filter((s) => !name || hasFacet(s, 'color', name)).reduce((n, s) => n + spoolPieces(s), 0);
      const dot = h('span', { class: `spool-swatch${name ? '' : ' all-colors'}`, 'aria-hidden': 'true' });
      if (name) dot.style.setProperty('--swatch', colorDot(name));
      const input = h('input', { type: 'radio', name: 'stock-color', value: name, checked: name === state.filter.color });
      input.addEventListener('change', () => {
        state.filter.color = name;
        el.colorDialog.close();
        drawColorButton();
        drawList();
      });
      return h('label', { class: 'color-option' }, input, dot, h('span', { text: name || 'Všechny barvy' }), h('small', { text: `${pieces} ks` }));
    }));
    el.colorDialog.showModal();
  }

  // --- the list --------------------------------------------------------------

  function drawList() {
    const list = visible();
    if (state.keepId !== null && state.keepId !== undefined && findById(list, state.keepId)) {
      const index = list.findIndex((s) => String(s.id) === String(state.keepId));
      shown = Math.max(shown, index + 1);
    }
    if (state.spools.length === 0) {
      const add = h('button', { type: 'button', class: 'button primary', text: '＋ Přidat cívku' });
      add.addEventListener('click', () => openAdd());
      el.cards.replaceChildren(h('div', { class: 'empty-state stock-empty' },
        h('h2', { text: 'Sklad je zatím prázdný' }), h('p', { text: 'Přidej první cívku filamentu podle jejího štítku.' }), add));
    } else if (list.length === 0) {
      el.cards.replaceChildren(h('p', { class: 'stock-none', text: 'Žádná cívka neodpovídá hledání a filtrům.' }));
    } else {
      el.cards.replaceChildren(...list.slice(0, shown).map((s) => spoolCard(s, services, actions)));
    }
    el.more.hidden = list.length <= shown;
    el.more.textContent = `Zobrazit další (${list.length - shown})`;
    el.dots.replaceChildren(...list.slice(0, shown).map((s) => spoolDot(s, services, (spool) => openDetail(spool.id))));
  }

  function render() {
    fillFilters();
    drawList();
  }

  el.search.addEventListener('input', () => {
    state.filter.query = el.search.value;
    shown = CARDS_AT_ONCE;
    drawList();
  });
  el.brand.addEventListener('change', () => {
    state.filter.brand = el.brand.value;
    drawList();
  });
  el.quality.addEventListener('change', () => {
    state.filter.quality = el.quality.value;
    drawList();
  });
  el.colorButton.addEventListener('click', openColorDialog);
  const more = () => {
    shown += CARDS_AT_ONCE;
    drawList();
  };
  el.more.addEventListener('click', more);
  if (typeof IntersectionObserver === 'function') {
    new IntersectionObserver((entries) => {
      if (entries.some((e) => e.isIntersecting) && !el.more.hidden) more();
    }, { rootMargin: '400px' }).observe(el.more);
  }
  byId('stock-add')?.addEventListener('click', () => openAdd());
  // The invoice import arrives with the recognition of invoices.
  byId('stock-invoice')?.addEventListener('click', () => document.dispatchEvent(new Event('plaxitor:invoice-import')));

  // --- the add dialog --------------------------------------------------------

  const addField = (name) => el.addForm.elements.namedItem(name);
  let saving = false;

  function openAdd() {
    services.whenReady?.();
    el.addForm.reset();
    addField('material').value = 'PETG';
    addField('printTemp').value = materialTemps.PETG;
    addField('hex').value = '#22262e';
    addField('percent').value = '100';
    addField('finish').value = 'lesk';
    addField('quality').value = 'good';
    addField('price').value = '499';
    addField('net').value = '1000';
    addField('pieces').value = '1';
    byId('stock-add-percent-text').textContent = '100 %';
    el.addStatus.textContent = '';
    el.add.showModal();
    addField('brand').focus();
  }
  services.openAdd = openAdd;

  addField('material').addEventListener('change', () => {
    addField('printTemp').value = materialTemps[addField('material').value] ?? '';
  });
  addField('color').addEventListener('input', () => {
    const hex = colorHex[fold(addField('color').value)];
    if (hex && HEX.test(hex)) addField('hex').value = hex;
  });
  addField('percent').addEventListener('input', () => {
    byId('stock-add-percent-text').textContent = `${addField('percent').value} %`;
  });
  byId('stock-add-cancel').addEventListener('click', () => el.add.close());

  el.addForm.addEventListener('submit', async (event) => {
    event.preventDefault();
    if (saving) return;
    saving = true;
    const submit = byId('stock-add-save');
    submit.disabled = true;
    const form = Object.fromEntries(['material', 'brand', 'color', 'label', 'net', 'pieces', 'percent', 'price', 'printTemp', 'hex', 'finish', 'quality', 'note']
      .map((k) => [k, addField(k).value]));
    const record = spoolFromForm(form);
    try {
      let id = null;
      await services.changeStore('spools', async (s) => { id = await s.put(record); });
      el.add.close();
      Object.assign(state.filter, { query: '', brand: '', color: '', quality: '' });
      el.search.value = '';
      el.quality.value = '';
      await services.refresh(id);
      notice('global', `Cívka „${record.label}“ přidána do skladu.`);
    } catch (e) {
      console.warn('spool not saved:', e);
      el.addStatus.textContent = 'Cívku se nepodařilo uložit.';
    } finally {
      saving = false;
      submit.disabled = false;
    }
  });

  // --- the detail dialog -----------------------------------------------------

  let detailId = null;
  let percentTouched = false;
  const detailField = (name) => el.detailForm.elements.namedItem(name);

  function setPercent(value) {
    detailField('percent').value = String(value);
    byId('stock-detail-percent-text').textContent = `${value} %`;
  }

  function fillDetail(spool) {
    byId('stock-detail-swatch').replaceChildren(swatchElement(spool, state.profile));
    byId('stock-detail-title').textContent = spool.label || 'Cívka';
    byId('stock-detail-subtitle').textContent = [spool.material, FINISH_NAMES[spoolFinish(spool)], spool.brand, spool.color, spool.printTemp]
      .filter(Boolean).join(' · ') || 'Cívka';
    const logged = state.prints.filter((p) => String(p?.spoolId) === String(spool.id));
    const ok = logged.filter((p) => p?.status === 'ok').length;
    byId('stock-detail-figures').replaceChildren(
      h('span', { text: `${spoolPercent(spool)} % zbývá` }),
      h('span', { text: `${spoolPieces(spool)} ks` }),
      h('span', { text: `Úspěšnost: ${logged.length ? `${Math.round(ok / logged.length * 100)} %` : '—'}` }));
    const dried = dateText(spool.driedAt);
    byId('stock-detail-dried').textContent = dried ? `Naposledy usušeno: ${dried}` : 'Zatím bez záznamu sušení.';
    const log = Array.isArray(spool.dryLog) ? spool.dryLog.slice(0, 5) : [];
    byId('stock-detail-drylog').replaceChildren(...log.map((d) => h('span', { class: 'chip', text: dateText(d?.at) })).filter((c) => c.textContent));
  }

  function openDetail(id) {
    const spool = findById(state.spools, id);
    if (!spool) return;
    detailId = spool.id;
    percentTouched = false;
    fillDetail(spool);
    setPercent(Math.round(spoolPercent(spool) / 5) * 5);
    detailField('pieces').value = String(spoolPieces(spool));
    detailField('finish').value = spoolFinish(spool);
    detailField('quality').value = spoolQuality(spool);
    detailField('printTemp').value = spool.printTemp ?? '';
    detailField('note').value = spool.note ?? '';
    for (const key of Object.keys(CALIBRATION)) {
      const v = spool.calibration?.[key];
      detailField(`cal-${key}`).value = typeof v === 'number' && Number.isFinite(v) ? String(v).replace('.', ',') : '';
    }
    byId('stock-detail-status').textContent = '';
    if (!el.detail.open) el.detail.showModal();
  }
  services.openDetail = openDetail;

  detailField('percent').addEventListener('input', () => {
    percentTouched = true;
    setPercent(detailField('percent').value);
  });
  for (const preset of el.detailForm.querySelectorAll('[data-percent]')) {
    preset.addEventListener('click', () => {
      percentTouched = true;
      setPercent(preset.dataset.percent);
    });
  }
  byId('stock-detail-close').addEventListener('click', () => el.detail.close());

  el.detailForm.addEventListener('submit', async (event) => {
    event.preventDefault();
    const spool = findById(state.spools, detailId);
    if (!spool) return;
    const calibration = Object.fromEntries(Object.keys(CALIBRATION).map((k) => [k, detailField(`cal-${k}`).value]));
    const next = editedSpool(spool, {
      percent: percentTouched ? detailField('percent').value : null,
      pieces: detailField('pieces').value,
      finish: detailField('finish').value,
      quality: detailField('quality').value,
      printTemp: detailField('printTemp').value,
      note: detailField('note').value,
      calibration,
    });
    try {
      await change('spools', (s) => s.put(next), { keepId: spool.id });
      el.detail.close();
      notice('global', 'Cívka aktualizována.');
    } catch (e) {
      byId('stock-detail-status').textContent = e.message;
    }
  });

  byId('stock-detail-dried-today').addEventListener('click', async () => {
    const spool = findById(state.spools, detailId);
    if (!spool) return;
    const at = new Date().toISOString();
    const dryLog = [{ at }, ...(Array.isArray(spool.dryLog) ? spool.dryLog : [])].slice(0, 10);
    try {
      await change('spools', (s) => s.put({ ...spool, driedAt: at, dryLog }), { keepId: spool.id });
      const now = findById(state.spools, detailId);
      if (now) fillDetail(now);
      notice('global', 'Sušení špulky zapsáno.');
    } catch (e) {
      byId('stock-detail-status').textContent = e.message;
    }
  });

  byId('stock-detail-log').addEventListener('click', () => {
    document.dispatchEvent(new CustomEvent('plaxitor:print-log', { detail: { spoolId: detailId } }));
  });

  byId('stock-detail-remove').addEventListener('click', () => {
    const spool = findById(state.spools, detailId);
    if (!spool) return;
    services.confirm(`Odebrat „${spool.label}“?`, 'Cívka bude odstraněna ze skladu.', async () => {
      await change('spools', (s) => s.delete(spool.id));
      el.detail.close();
      offerUndo('Cívka odebrána ze skladu.', putBack(spool));
    }, 'Odebrat cívku');
  });

  return { tabs: ['spools'], render, openAdd, openDetail };
}
