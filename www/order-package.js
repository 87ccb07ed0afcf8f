// The customer's order package: a finished job handed over as one ZIP with
// its card (the branded page in handover mode), the care guide, the
// customer's model as STL and 3MF when it is theirs, and a preview picture.
// Also the one place callers import the quote design, the payment code and
// the branded page from. Pure: no DOM (the CAD client is passed in).

import { zipSync, strToU8 } from './vendor/fflate.js';
import { filename } from './files.js';
import { formatDate } from './app-text.js';
import { binarySTL, zUpCorners } from './stl-write.js';
import { write3MF } from './three-mf.js';
import { isOutput, printTriangles } from './editor-output.js';
import { localRecipe } from './cad-schema.js';
import { cleanQuoteDesign } from './quote-design.js';
import { renderBrandedQuoteHtml } from './quote-page.js';

export { QUOTE_TEMPLATES, defaultQuoteDesign, cleanQuoteDesign, loadQuoteDesign, saveQuoteDesign } from './quote-design.js';
export { buildSpdPaymentString, makeQrSvg } from './payment-qr.js';
export { renderBrandedQuoteHtml } from './quote-page.js';

export const ORDER_PACKAGE_MESSAGES = Object.freeze({
  empty: 'Vyber alespoň jednu položku, která se má zabalit do ZIPu.',
});

export const STL_HEADER = 'Morvanel Binary STL (Z-up, mm)';
const BODY_COLOR = '#63b5a0';
const own = (o, key) => (typeof o === 'object' && o !== null && Object.hasOwn(o, key) ? o[key] : undefined);
const text = (v) => (typeof v === 'string' ? v.trim() : typeof v === 'number' && Number.isFinite(v) ? String(v) : '');
const num = (v) => (typeof v === 'number' && Number.isFinite(v) ? v : 0);

/*
 * safeZipName(text, fallback = "Zakazka") → a file or folder name of ASCII
 * letters, digits, "_" and "-": diacritics dropped, other runs as one "-",
 * then the client's file-name cleaning. A name without a letter or digit
 * takes the fallback.
 */
export function safeZipName(value, fallback = 'Zakazka') {
  const ascii = String(value ?? '').normalize('NFD').replace(/[\u0300-\u036f]/g, '')
    .replace(/[^A-Za-z0-9._-]+/g, '-').replace(/-+/g, '-').replace(/^-|-$/g, '');
  return filename(/[A-Za-z0-9]/.test(ascii) ? ascii : fallback);
}

const CARE = {
  PLA: ['• Tepelná odolnost do ~55 °C — nenechávejte na přímém slunci za oknem ani v rozehřátém autě.', '• Čistěte vlažnou vodou a jemným mýdlem (ne do myčky).'],
  PETG: ['• Tepelná odolnost do ~75 °C, dobrá pružnost a odolnost proti vlhkosti.', '• Vhodné i pro venkovní a technické použití; čistěte vlažnou vodou.'],
  ABS: ['• Vysoká tepelná odolnost do ~95 °C, odolné mechanicky.', '• Chraňte před agresivními rozpouštědly (aceton).'],
  ASA: ['• Vysoká odolnost proti UV záření a teplotě do ~95 °C — vhodné do exteriéru.'],
  TPU: ['• Pružný elastomer odolný nárazům; čistěte vlažnou vodou.'],
};

const field = (label, value) => `${label.padEnd(17)}${value}`;

/*
 * careGuide({item, design, files, isCustomerModel, formatCurrency,
 * formatGrams, now}) → the care guide's text: the job's card, the care of
 * its material, the package's files (`files`, the guide itself last) and the
 * thank-you.
 */
export function careGuide({ item, design, files = [], isCustomerModel = false, formatCurrency, formatGrams, now = new Date() } = {}) {
  const d = cleanQuoteDesign(design);
  const job = own(item, 'job'), spool = own(item, 'spool'), cost = own(item, 'cost'), meta = own(item, 'meta');
  const shop = text(own(meta, 'shopName')) || 'Morvanel 3D tisk';
  const client = text(own(job, 'client')), printer = text(own(meta, 'printerName')), contact = text(own(meta, 'contact'));
  const qty = Math.round(num(Number(own(job, 'qty')))) || 1;
  const material = text(own(spool, 'label')) || text(own(spool, 'material'));
  const used = own(cost, 'used');
  const lines = [
    `KARTA DOKONČENÉ ZAKÁZKY — ${shop.toLocaleUpperCase('cs')}`,
    '='.repeat(60),
    field('Datum dokončení:', formatDate(now)),
    field('Zakázka:', text(own(job, 'job')) || '3D výtisk'),
  ];
  if (client) lines.push(field('Zákazník:', client));
  lines.push(field('Množství:', `${qty} ks`));
  lines.push(field('Materiál:', `${material} (${formatGrams(num(typeof used === 'number' ? used : own(cost, 'grams')))})`));
  if (printer) lines.push(field('Tiskárna:', printer));
  lines.push(field('Celková cena:', formatCurrency(num(own(cost, 'total')))));
  if (contact) lines.push(field('Kontakt dílny:', contact));
  const kind = text(own(spool, 'material')).toUpperCase() || 'PLA';
  lines.push('', 'PÉČE O 3D VÝTISK', '-'.repeat(16), ...(CARE[Object.hasOwn(CARE, kind) ? kind : 'PLA']));
  lines.push('', 'OBSAH TOHOTO BALÍČKU', '-'.repeat(20), ...files.map((path) => `- ${path}`));
  lines.push(isCustomerModel ? '' : '(Poznámka: Zdrojový 3D model není přibalen.)');
  lines.push('', d.zipThankYou || 'Děkujeme za zakázku!');
  return lines.join('\n');
}

// The bytes of a data URL of a picture, or null for anything else.
function pictureBytes(url) {
  const m = typeof url === 'string' ? /^data:(image\/[a-z0-9.+-]+)?(;base64)?,(.*)$/is.exec(url) : null;
  if (!m) return null;
  try {
    if (m[2]) {
      const raw = atob(m[3]);
      const bytes = new Uint8Array(raw.length);
      for (let i = 0; i < raw.length; i++) bytes[i] = raw.charCodeAt(i);
      return { bytes, jpeg: /^image\/jpe?g$/i.test(m[1] ?? '') };
    }
    return { bytes: strToU8(decodeURIComponent(m[3])), jpeg: /^image\/jpe?g$/i.test(m[1] ?? '') };
  } catch {
    return null;
  }
}

// The kernel meshes of the exact output bodies: the caller's cached ones,
// else analysed by a CAD client of its own, ended afterwards.
async function exactMeshes(bodies, { exactMesh = () => null, createCADClient } = {}) {
  const meshes = new Map();
  let client = null;
  try {
    for (const body of bodies) {
      if (!isOutput(body) || body.type !== 'cad') continue;
      let result = exactMesh(body) ?? null;
      if (!result && createCADClient) {
        client ??= createCADClient();
        result = await client.analyze(localRecipe(body));
      }
      if (result) meshes.set(body, result.mesh ? result : { mesh: result });
    }
  } finally {
    client?.terminate();
  }
  return meshes;
}

// Binary STL, Z up, with the package's header; null without triangles.
export function packageStl(bodies, dataFor) {
  const triangles = printTriangles(bodies, { dataFor });
  if (!triangles.length) return null;
  const bytes = binarySTL(triangles, { zUp: true });
  bytes.set(strToU8(STL_HEADER), 0);
  return bytes;
}

// The 3MF of the output bodies, one part per body; null without triangles.
export function package3mf(bodies, dataFor, name) {
  const parts = [];
  for (const body of bodies) {
    if (!isOutput(body)) continue;
    const positions = zUpCorners(printTriangles(bodies, { only: body.id, dataFor }));
    if (!positions.length) continue;
    const color = typeof body.color === 'string' && /^#[0-9a-fA-F]{6}$/.test(body.color) ? body.color : BODY_COLOR;
    parts.push({ name: text(body.name) || 'Dil', positions, colors: new Array(positions.length / 9).fill(color) });
  }
  return parts.length ? write3MF(parts, name) : null;
}

/*
 * buildCustomerOrderZip({item, project, design, options, formatCurrency,
 * formatGrams, currencyCode}) → a promise of {bytes, zipName, fileList}.
 * options: isCustomerModel, includeQuote, includeCare, includeStl,
 * include3mf, includePreview (the design's choices by default), exactMesh
 * (body) and createCADClient for exact bodies, now (a Date) for the dates.
 */
export async function buildCustomerOrderZip({ item, project, design, options = {}, formatCurrency, formatGrams, currencyCode = 'CZK' } = {}) {
  const d = cleanQuoteDesign(design);
  const o = options ?? {};
  const flag = (key, fallback) => (typeof o[key] === 'boolean' ? o[key] : fallback);
  const isCustomerModel = o.isCustomerModel === true;
  const includeQuote = flag('includeQuote', d.zipIncludeQuote), includeCare = flag('includeCare', d.zipIncludeCare);
  const includeStl = flag('includeStl', d.zipIncludeStl), include3mf = flag('include3mf', d.zipInclude3mf);
  const includePreview = flag('includePreview', d.zipIncludePreview);
  const now = o.now instanceof Date && Number.isFinite(o.now.getTime()) ? o.now : new Date();

  const job = own(item, 'job');
  const base = safeZipName(own(job, 'job'), 'Zakazka');
  const client = safeZipName(own(job, 'client'), 'Zakaznik');
  const date = now.toISOString().slice(0, 10);
  const folder = safeZipName(d.zipFolder.replace(/\{nazev\}/gi, base).replace(/\{zakaznik\}/gi, client).replace(/\{datum\}/gi, date), `Zakazka-${base}`);

  const files = [];
  const add = (name, bytes) => files.push([`${folder}/${name}`, bytes]);
  if (includeQuote) {
    add(`Karta-zakazky-${base}.html`, strToU8(renderBrandedQuoteHtml({
      spool: own(item, 'spool'), job, cost: own(item, 'cost'), createdAt: own(item, 'createdAt'), meta: own(item, 'meta'),
      design: d, formatCurrency, formatGrams, currencyCode, isHandover: true, isCustomerModel,
    })));
  }
  if (isCustomerModel && project && (includeStl || include3mf)) {
    const bodies = Array.isArray(project.document?.bodies) ? project.document.bodies : [];
    const meshes = await exactMeshes(bodies, o);
    const dataFor = (body) => meshes.get(body) ?? null;
    const name = safeZipName(project.name, base);
    const stl = includeStl ? packageStl(bodies, dataFor) : null;
    if (stl) add(`model-${name}.stl`, stl);
    const threeMf = include3mf ? package3mf(bodies, dataFor, text(project.name) || 'Morvanel') : null;
    if (threeMf) add(`model-${name}.3mf`, threeMf);
  }
  if (includePreview) {
    const picture = pictureBytes(project?.thumbnail);
    if (picture) add(picture.jpeg ? 'nahled-modelu.jpg' : 'nahled-modelu.png', picture.bytes);
  }
  if (includeCare) {
    const name = `${folder}/Pece-o-3D-vytisk.txt`;
    const guide = careGuide({ item, design: d, files: [...files.map(([path]) => path), name], isCustomerModel, formatCurrency, formatGrams, now });
    files.push([name, strToU8(guide)]);
  }
  if (!files.length) throw new Error(ORDER_PACKAGE_MESSAGES.empty);
  const bytes = zipSync(Object.fromEntries(files), { level: 6 });
  return { bytes, zipName: `${folder}.zip`, fileList: files.map(([path]) => path) };
}
