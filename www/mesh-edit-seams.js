// The editor's seams of the mesh tools: mesh editing with shells, tubes
// and mesh holes (`meshEdit`), the plane cut (`planeCut`) and patterns
// (`patterns`). Each is a function of the editor's context.

import * as THREE from './vendor/three.module.js';
import { geometry as bodyGeometry } from './model-geometry.js';
import { setupMeshEdit, setupMeshTools, createMeshHoleClient, sculptMeshBody } from './mesh-edit.js';
import { cornersOf, rotateVector } from './mesh-edit-bodies.js';
import { setupPlaneCut } from './plane-cut-dialog.js';
import { setupPatternTools } from './patterns-dialog.js';
import { plaxitorAsk } from './app-dialogs.js';

export const PART_MESSAGES = Object.freeze({
  busy: 'Počkej na dokončení CAD výpočtu.',
  locked: 'Díl je zamčený — nejprve ho odemkni v záložce Díly.',
  pending: 'Počkej na načtení povrchu dílu.',
  none: 'Nejdřív vyber díl.',
});

// The drawn geometry of a body: the kernel's mesh in mm, or the preview
// geometry in unit space with the body's size as its scale.
export function drawn(ctx, body) {
  if (body.type === 'cad') {
    const data = ctx.dataFor(body);
    if (!data?.mesh?.vertices?.length) return null;
    const geo = new THREE.BufferGeometry();
    geo.setAttribute('position', new THREE.Float32BufferAttribute(data.mesh.vertices, 3));
    geo.setIndex(Array.from(data.mesh.triangles));
    return { source: geo, scale: [1, 1, 1] };
  }
  return { source: bodyGeometry(body), scale: [...body.size] };
}

function partOf(ctx) {
  const body = ctx.current();
  if (!body) throw new Error(PART_MESSAGES.none);
  if (ctx.tools?.isBusy?.()) throw new Error(PART_MESSAGES.busy);
  if (body.locked === true) throw new Error(PART_MESSAGES.locked);
  const d = drawn(ctx, body);
  if (!d) throw new Error(PART_MESSAGES.pending);
  return { body, ...d };
}

const replaced = (ctx, id, bodies) => ctx.bodies().flatMap((b) => (b.id === id ? bodies : [b]));

export function meshEditSeam(ctx) {
  const getPart = () => partOf(ctx);
  const editor = setupMeshEdit({
    getPart,
    commit: (body) => ctx.toolCommit('meshEdit')(replaced(ctx, body.id, [body]), { select: body.id, target: body.id }),
    toast: ctx.toast,
    ask: plaxitorAsk,
  });
  const tools = setupMeshTools({
    getPart,
    add: (body, kind) => ctx.toolCommit(kind)([...ctx.bodies(), body], { select: body.id }),
    toast: ctx.toast,
    tubeCount: () => ctx.bodies().filter((b) => /^Trubka \d+$/.test(b.name ?? '')).length + 1,
  });
  let holes = null;
  return {
    open: (mode) => editor.open(mode),
    openShell: () => tools.openShell(),
    openTube: () => tools.openTube(),
    sculptMeshBody,
    cutMeshHole: (body, hole) => (holes ??= createMeshHoleClient()).cut(body, hole),
  };
}

export function planeCutSeam(ctx) {
  return setupPlaneCut({
    current: ctx.current,
    sourceMesh(body) {
      if (body.locked === true) throw new Error(PART_MESSAGES.locked);
      const d = drawn(ctx, body);
      if (!d) return { pending: true };
      const corners = cornersOf(d.source);
      for (let i = 0; i < corners.length; i += 3) {
        const p = rotateVector([corners[i] * d.scale[0], corners[i + 1] * d.scale[1], corners[i + 2] * d.scale[2]], body.rot);
        corners.set(p, i);
      }
      return { positions: corners, exact: body.type === 'cad' };
    },
    commit: (id, bodies) => ctx.toolCommit('planeCut')(replaced(ctx, id, bodies), { select: bodies[0].id, target: id }),
    toast: ctx.toast,
  });
}

export function patternsSeam(ctx) {
  return setupPatternTools({
    current: ctx.current,
    getBodies: ctx.bodies,
    isBusy: () => ctx.tools?.isBusy?.() ?? false,
    commit: (next, id) => ctx.toolCommit('patterns')(next, { select: id }),
    toast: ctx.toast,
  });
}
