// Rules of a photographed outline (a closed polygon of [x, z] points in mm)
// and of the round holes inside it. Shared by the photo tool and the CAD
// worker; no DOM, no three.js.

import { finite } from './checks.js';

const EPS = 1e-10;

const isPoint = (p) => Array.isArray(p) && p.length === 2 && finite(p[0]) && finite(p[1]) && Math.abs(p[0]) <= 1000 && Math.abs(p[1]) <= 1000;

const orient = (a, b, c) => (b[0] - a[0]) * (c[1] - a[1]) - (b[1] - a[1]) * (c[0] - a[0]);

// The point of segment a–b closest to p: its distance and where it lies (0…1).
export function closestOnSegment(p, a, b) {
  const dx = b[0] - a[0];
  const dz = b[1] - a[1];
  const len2 = dx * dx + dz * dz;
  let t = len2 > 0 ? ((p[0] - a[0]) * dx + (p[1] - a[1]) * dz) / len2 : 0;
  t = Math.max(0, Math.min(1, t));
  return { distance: Math.hypot(p[0] - (a[0] + t * dx), p[1] - (a[1] + t * dz)), t };
}

export const pointSegmentDistance = (p, a, b) => closestOnSegment(p, a, b).distance;

// Segments AB and CD cross, touch, or overlap along a line.
export function segmentsIntersect(A, B, C, D) {
  const a = orient(A, B, C);
  const b = orient(A, B, D);
  const c = orient(C, D, A);
  const d = orient(C, D, B);
  if (a * b < -EPS && c * d < -EPS) return true;
  return (Math.abs(a) < EPS && pointSegmentDistance(C, A, B) <= EPS)
    || (Math.abs(b) < EPS && pointSegmentDistance(D, A, B) <= EPS)
    || (Math.abs(c) < EPS && pointSegmentDistance(A, C, D) <= EPS)
    || (Math.abs(d) < EPS && pointSegmentDistance(B, C, D) <= EPS);
}

export function signedArea(points) {
  let s = 0;
  for (let i = 0; i < points.length; i++) {
    const p = points[i];
    const q = points[(i + 1) % points.length];
    s += p[0] * q[1] - q[0] * p[1];
  }
  return s / 2;
}

// Even-odd ray test.
export function pointInPolygon(p, points) {
  let inside = false;
  for (let i = 0, j = points.length - 1; i < points.length; j = i++) {
    const a = points[i];
    const b = points[j];
    if ((a[1] > p[1]) !== (b[1] > p[1]) && p[0] < ((b[0] - a[0]) * (p[1] - a[1])) / (b[1] - a[1]) + a[0]) inside = !inside;
  }
  return inside;
}

export function outlineError(points) {
  if (!Array.isArray(points) || points.length < 3 || points.length > 64 || !points.every(isPoint)) {
    return 'Obrys potřebuje 3 až 64 platných bodů.';
  }
  if (Math.abs(signedArea(points)) < 1e-7) return 'Obrys nemá plochu. Rozmísti body kolem dílu.';
  const n = points.length;
  for (let i = 0; i < n; i++) {
    const a = points[i];
    const b = points[(i + 1) % n];
    if (Math.hypot(b[0] - a[0], b[1] - a[1]) < 1e-5) return 'Dva sousední body obrysu jsou příliš blízko.';
    for (let j = i + 2; j < n; j++) {
      if (i === 0 && j === n - 1) continue; // the closing edge meets the first one
      if (segmentsIntersect(a, b, points[j], points[(j + 1) % n])) return 'Obrys se kříží. Posuň nebo odeber křížící se body.';
    }
  }
  return '';
}

// Holes of an outline; no hole lies inside an outline that fails outlineError.
export function holesError(points, holes) {
  if (!Array.isArray(holes) || holes.length > 12) return 'Díl může mít nejvýše 12 otvorů.';
  const outline = holes.length && outlineError(points) === '' ? points : [];
  for (let i = 0; i < holes.length; i++) {
    const h = holes[i];
    if (h === null || typeof h !== 'object' || !finite(h.x) || !finite(h.z) || !finite(h.diameter) || h.diameter < 1 || h.diameter > 1000) {
      return 'Průměr otvoru musí být 1 až 1 000 mm.';
    }
    const r = h.diameter / 2;
    const c = [h.x, h.z];
    let inside = outline.length >= 3 && pointInPolygon(c, outline);
    for (let k = 0; inside && k < outline.length; k++) {
      if (!(pointSegmentDistance(c, outline[k], outline[(k + 1) % outline.length]) >= r + 0.1)) inside = false;
    }
    if (!inside) return 'Otvor musí ležet uvnitř obrysu s okrajem nejméně 0,1 mm.';
    for (let j = 0; j < i; j++) {
      const o = holes[j];
      if (Math.hypot(h.x - o.x, h.z - o.z) < r + o.diameter / 2 + 0.1) return 'Otvory se nesmí dotýkat nebo překrývat.';
    }
  }
  return '';
}
