// The dashboard of the workshop screen: the figures, the colour state of
// the whole stock and the first spools as cards.

import { h } from './app-dom.js';
import { spoolPieces, spoolPercent, stockLevel } from './print-stock-rules.js';
import { cleanNumber } from './quote-calc.js';
import { formatMoney } from './format.js';
import { spoolCard, spoolDot } from './print-stock-spools.js';

const byId = (id) => document.getElementById(id);

// The dashboard's tiles: [title, value, line below].
export function dashboardFigures({ spools, quotes, prints, profile }) {
  const currency = profile?.currency;
  const pieces = spools.reduce((n, s) => n + spoolPieces(s), 0);
  const empty = spools.filter((s) => stockLevel(s, profile) === 'empty').length;
  const low = spools.filter((s) => spoolPercent(s) <= 20).length;
  let line;
  if (spools.length === 0) line = 'Zatím prázdné';
  else if (empty > 0) line = `${empty} vyprodáno!`;
  else if (low > 0) line = `${low} pod 20 %`;
  else line = 'Všechny v normě';
  const mean = spools.length ? `${Math.round(spools.reduce((n, s) => n + spoolPercent(s), 0) / spools.length)} %` : '—';
  const value = spools.reduce((n, s) => n + Math.round(cleanNumber(s.priceCents) * spoolPercent(s) / 100), 0);
  const logged = prints.length;
  const ok = prints.filter((p) => p?.status === 'ok').length;
  const totalOf = (q) => cleanNumber(q?.total ?? q?.result?.total);
  const paid = quotes.filter((q) => q?.state === 'paid').reduce((n, q) => n + totalOf(q), 0);
  const all = quotes.reduce((n, q) => n + totalOf(q), 0);
  return [
    ['Cívky skladem', `${pieces} ks`, line],
    ['Průměrný stav', mean, `${formatMoney(value, currency)} hodnota`],
    ['Úspěšnost tisků', logged ? `${Math.round(ok / logged * 100)} %` : '—', logged ? `${logged} zapsaných tisků` : 'Zatím bez tisků'],
    ['Cenové nabídky', String(quotes.length), paid > 0 ? `Zaplaceno ${formatMoney(paid, currency)}` : `${formatMoney(all, currency)} celkem`],
  ];
}

export function setupStockOverview(services) {
  const { state } = services;
  const figures = byId('stock-figures');
  if (!figures) return null;
  byId('stock-overview-add')?.addEventListener('click', () => services.openAdd?.());
  byId('stock-overview-log')?.addEventListener('click', () => document.dispatchEvent(new CustomEvent('plaxitor:print-log', { detail: {} })));
  byId('stock-overview-quote')?.addEventListener('click', () => services.openTab('quotes'));

  function render() {
    figures.replaceChildren(...dashboardFigures(state).map(([title, value, line]) => h('div', { class: 'stock-figure' },
      h('span', { class: 'stock-figure-title', text: title }),
      h('strong', { class: 'stock-figure-value', text: value }),
      h('small', { text: line }))));
    byId('stock-overview-dots').replaceChildren(...state.spools.map((s) => spoolDot(s, services, () => services.openTab('spools'))));
    const cards = byId('stock-overview-cards');
    if (state.spools.length === 0) {
      const add = h('button', { type: 'button', class: 'button primary', text: '＋ Přidat cívku' });
      add.addEventListener('click', () => services.openAdd?.());
      cards.replaceChildren(h('div', { class: 'empty-state stock-empty' }, h('h2', { text: 'Zatím žádné cívky' }), add));
    } else {
      cards.replaceChildren(...state.spools.slice(0, 6).map((s) => spoolCard(s, services, services.spoolActions)));
    }
  }

  return { tabs: ['overview'], render };
}
