// The editor's `sketch` seam: the quick sketch and the hole dialog
// (`setupSketch`) and the dimensioned sketch (`setupPolySketch`) wired to
// the editor: new extrusions, holes by the body's kind, the top view of a
// body, vertical sections through its drawn geometry, and the dimensioned
// part from its own kernel client. A function of the editor's context.

import * as THREE from './vendor/three.module.js';
import { setupSketch } from './sketch.js';
import { setupPolySketch } from './poly-sketch-dialog.js';
import { outlineFromFile, OUTLINE_MESSAGES } from './drawing-outline.js';
import { firstHit } from './picking-ray.js';
import { drawn } from './mesh-edit-seams.js';
import { newId } from './ids.js';

export const SEAM_TEXT = Object.freeze({
  extruded: 'Skica vytažena do 3D',
  through: 'Průchozí díra vytvořena',
  blind: 'Díra do hloubky vytvořena',
});

const HOLE_TYPES = new Set(['box', 'cylinder', 'extrusion']);
const round6 = (v) => Math.round(v * 1e6) / 1e6 + 0;

// The body's drawn triangles in its own scaled frame, or null while pending.
function scaledGeometry(ctx, body) {
  const d = drawn(ctx, body);
  if (!d) return null;
  return { ...d, dispose: () => { if (body.type === 'cad') d.source.dispose(); } };
}

/* The top-view silhouette: upward-facing triangles projected on XZ (mm), flat [x, z, …]. */
export function topTriangles(geometry, scale) {
  const pos = geometry.getAttribute('position');
  const index = geometry.index;
  const count = index ? index.count : pos.count;
  const out = [];
  const at = (k) => {
    const i = index ? index.getX(k) : k;
    return [pos.getX(i) * scale[0], pos.getY(i) * scale[1], pos.getZ(i) * scale[2]];
  };
  for (let k = 0; k + 2 < count; k += 3) {
    const a = at(k), b = at(k + 1), c = at(k + 2);
    const ny = (b[2] - a[2]) * (c[0] - a[0]) - (b[0] - a[0]) * (c[2] - a[2]);
    if (ny > 0) out.push(a[0], a[2], b[0], b[2], c[0], c[2]);
  }
  return out;
}

export function sketchSeam(ctx) {
  const commitNew = (body, kind) => ctx.toolCommit(kind)([...ctx.bodies(), body], { select: body.id });

  function create(state) {
    try {
      const body = {
        id: newId(),
        type: 'extrusion',
        name: `Skica ${ctx.bodies().length + 1}`,
        color: '#63b5a0',
        profile: state.profile === 'circle' ? 'circle' : 'rectangle',
        size: [state.width, state.height, state.profile === 'circle' ? state.width : state.depth],
        pos: [state.x, state.height / 2, state.z],
        rot: [0, 0, 0],
        holes: [],
      };
      commitNew(body, 'sketch');
      ctx.toast(SEAM_TEXT.extruded);
      return true;
    } catch (e) {
      ctx.toast(e.message);
      return false;
    }
  }

  // A through hole into a box, cylinder or extrusion joins its `holes`; a
  // mesh part goes to the mesh-hole worker and every other hole to the
  // exact cut, both through the CAD tools' `cutHole`.
  async function cut(hole, body) {
    const blind = Number.isFinite(hole.depth) && Number.isFinite(hole.top);
    const live = ctx.bodies().find((b) => b.id === body.id);
    if (!live) return false;
    if (!blind && HOLE_TYPES.has(live.type)) {
      const next = { ...live, holes: [...(live.holes ?? []), { x: hole.x, z: hole.z, diameter: hole.diameter }] };
      ctx.toolCommit('hole')(ctx.bodies().map((b) => (b.id === live.id ? next : b)), { select: live.id, target: live.id });
    } else if (!(await ctx.tools.cutHole(live, hole))) {
      return false;
    }
    ctx.toast(blind ? SEAM_TEXT.blind : SEAM_TEXT.through);
    return true;
  }

  function holeOutline(body) {
    const g = scaledGeometry(ctx, body);
    if (!g) return [];
    try {
      return topTriangles(g.source, g.scale);
    } finally {
      g.dispose();
    }
  }

  // A vertical ray from above: the first hit is the top, the next one
  // lower by more than 0.00001 the bottom.
  function sectionAt(body, x, z) {
    const g = scaledGeometry(ctx, body);
    if (!g) return null;
    try {
      const mesh = { geometry: g.source, matrixWorld: new THREE.Matrix4().makeScale(...g.scale), material: { side: THREE.DoubleSide } };
      const down = new THREE.Vector3(0, -1, 0);
      const from = 2 * Math.max(...body.size) + 10;
      const top = firstHit(mesh, new THREE.Ray(new THREE.Vector3(x, from, z), down));
      if (!top) return null;
      let start = top.point.y - 0.00001;
      for (let tries = 0; tries < 16; tries++) {
        const below = firstHit(mesh, new THREE.Ray(new THREE.Vector3(x, start, z), down));
        if (!below) return null;
        if (top.point.y - below.point.y > 0.00001) return { top: round6(top.point.y), thickness: round6(top.point.y - below.point.y) };
        start = below.point.y - 0.00001;
      }
      return null;
    } finally {
      g.dispose();
    }
  }

  const sketch = setupSketch({
    current: ctx.current, toast: ctx.toast, create, cut, holeOutline, sectionAt, getSettings: ctx.settings,
  });

  // The dimensioned part: its own kernel client, the result kept in the
  // CAD tools' cache so the new part draws without a second analysis.
  let client = null;
  const poly = setupPolySketch({
    toast: ctx.toast,
    getSnap: () => ctx.settings()?.snap ?? 1,
    analyze: (recipe) => (client ??= ctx.tools.newClient()).analyze(recipe, { normalizeResult: true }),
    insert(bodies, results) {
      const [body] = bodies;
      ctx.tools.cache.set(JSON.stringify(body.cad.root), { ...results[0], origin: [0, 0, 0] });
      return commitNew(body, 'cad');
    },
  });
  document.addEventListener('plaxitor:poly-sketch', (event) => poly.open(event.detail ?? {}));
  document.addEventListener('plaxitor:sketch-hole', () => sketch.openHole());
  // An SVG or DXF outline dropped on the editor opens as a dimensioned
  // sketch; a file that holds none says why and changes nothing.
  document.addEventListener('plaxitor:outline-file', (event) => {
    event.preventDefault();
    outlineFromFile(event.detail).then(
      ({ points }) => poly.open({ outline: points }),
      (e) => ctx.toast(e?.message || OUTLINE_MESSAGES.noSVGShape),
    );
  });

  return {
    // open() the quick sketch; open('hole'), open('poly'), open('revolve') the others
    open(tool) {
      if (tool === 'hole') return sketch.openHole();
      if (tool === 'poly' || tool === 'revolve') return poly.open({ mode: tool === 'revolve' ? 'revolve' : 'extrude' });
      return sketch.openQuick();
    },
    openQuick: sketch.openQuick,
    openHole: sketch.openHole,
    openPolySketch: poly.open,
  };
}
