// Drawing the body list into the 3D view: each body from its kernel mesh
// (millimetres) or its preview geometry (unit space scaled by its size),
// painted faces, mirror twins, pending exact bodies as translucent wire,
// the overhang view, outlines, kernel edges and the selected CAD face and
// edges. Geometries are cached per body and freed when the body or its
// shape goes; everything else is made per drawing and freed by release().

import * as THREE from './vendor/three.module.js';
import { exactGeometry, unitGeometry, hasFaceColors } from './model-geometry.js';
import { needsKernel } from './cad-tools.js';
import { buildPrintAnalysisGeometry, analysisLegend, lowestWorldY } from './print-analysis.js';
import { bodyMaterial, analysisMaterial } from './viewport-materials.js';

const DEG = Math.PI / 180;
const EDGE_ANGLE = 30;
const SELECT_ANGLE = 25;
const COLORS = Object.freeze({
  dark: '#0b1017', current: '#ff8a15', other: '#38bdf8', kernelEdge: '#ff8a15', face: '#e6c478', cadEdge: '#ff7900',
  hoverFace: '#7dd3fc', hoverEdge: '#38bdf8',
});

// Fields that do not change a body's geometry.
const PLACEMENT_KEYS = new Set(['id', 'name', 'color', 'pos', 'rot', 'hidden', 'locked', 'reference', 'mirrorX', 'material', 'faceColors', 'mesh']);

function shapeKey(body) {
  return JSON.stringify(body, (key, value) => (PLACEMENT_KEYS.has(key) ? undefined : value));
}

// The same triangles mirrored in X, each triangle's second and third
// corners swapped so that it faces outwards, normals recomputed.
function mirroredGeometry(geo) {
  const flat = geo.index ? geo.toNonIndexed() : geo.clone();
  const p = flat.getAttribute('position').array;
  const c = flat.getAttribute('color')?.array;
  for (let i = 0; i < p.length; i += 9) {
    for (let k = 0; k < 9; k += 3) p[i + k] = -p[i + k];
    for (let k = 3; k < 6; k += 1) {
      [p[i + k], p[i + k + 3]] = [p[i + k + 3], p[i + k]];
      if (c) [c[i + k], c[i + k + 3]] = [c[i + k + 3], c[i + k]];
    }
  }
  flat.deleteAttribute('normal');
  flat.computeVertexNormals();
  return flat;
}

function lines(geometry, color, opacity, onTop = false) {
  const material = new THREE.LineBasicMaterial({ color, transparent: true, opacity, depthTest: !onTop });
  const object = new THREE.LineSegments(geometry, material);
  if (onTop) object.renderOrder = 10;
  return object;
}

// A body's transform: position, rotation in degrees (Z first, about world
// axes) and, for preview geometry, its size.
function place(object, pos, rot, scale) {
  object.position.set(pos[0], pos[1], pos[2]);
  object.rotation.set(rot[0] * DEG, rot[1] * DEG, rot[2] * DEG, 'XYZ');
  object.scale.set(scale[0], scale[1], scale[2]);
  object.updateMatrix();
  object.updateMatrixWorld(true);
}

export function createBodyDrawer({ renderer, dataFor }) {
  const shapes = new Map(); // body id → { key, positions, data, painted, geo, twin, version }
  const outlines = new WeakMap(); // geometry → Map(angle → EdgesGeometry)
  const analyses = new Map(); // body id + twin → { stamp, geometry, stats }
  let version = 0;
  let drawn = []; // per-drawing resources: { object, owned geometries }
  let unitBox = null;
  let tube = null;

  function outlineOf(geo, angle) {
    let map = outlines.get(geo);
    if (!map) outlines.set(geo, (map = new Map()));
    if (!map.has(angle)) map.set(angle, new THREE.EdgesGeometry(geo, angle));
    return map.get(angle);
  }

  function freeGeometry(geo) {
    if (!geo) return;
    for (const edges of outlines.get(geo)?.values() ?? []) edges.dispose();
    outlines.delete(geo);
    geo.dispose();
  }

  function freeShape(entry) {
    freeGeometry(entry.geo);
    freeGeometry(entry.twin);
  }

  function freeAnalysis(key) {
    analyses.get(key)?.geometry.dispose();
    analyses.delete(key);
  }

  // The body's geometry in its own frame, made again only when its shape,
  // kernel data or painting changed.
  function shapeOf(body) {
    const data = dataFor(body);
    const kernel = Boolean(data?.mesh?.vertices?.length);
    const painted = hasFaceColors(body) ? JSON.stringify(body.faceColors) : '';
    const key = kernel ? '' : shapeKey(body);
    const positions = body.type === 'mesh' ? body.mesh?.positions : undefined;
    const old = shapes.get(body.id);
    if (old && old.kernel === kernel && old.data === (kernel ? data : null) && old.key === key && old.positions === positions && old.painted === painted) return old;
    if (old) freeShape(old);
    const geo = kernel ? exactGeometry(data, body, Boolean(painted)) : unitGeometry(body, Boolean(painted));
    if (!geo.getAttribute('normal')) geo.computeVertexNormals();
    const entry = { key, positions, data: kernel ? data : null, kernel, painted, geo, twin: null, version: ++version };
    shapes.set(body.id, entry);
    return entry;
  }

  // Per-drawing resources are freed by release(); cached geometries stay.
  function own(object, ...geometries) {
    drawn.push({ object, geometries });
    return object;
  }

  function release() {
    for (const { object, geometries } of drawn) {
      object.removeFromParent();
      for (const m of [object.material].flat()) m?.dispose();
      if (object.isInstancedMesh) object.dispose();
      for (const g of geometries) g.dispose();
    }
    drawn = [];
  }

  function kernelEdges(data, onTop) {
    const list = data.edgeMesh?.lines;
    if (!Array.isArray(list) || !list.length) return null;
    const geo = new THREE.BufferGeometry();
    geo.setAttribute('position', new THREE.Float32BufferAttribute(list, 3));
    return own(lines(geo, COLORS.kernelEdge, 0.65, onTop), geo);
  }

  function faceHighlight(data, faceIndex, { color = COLORS.face, opacity = 0.55, keep = own } = {}) {
    const face = data.faces?.[faceIndex];
    const groups = (data.mesh.faceGroups ?? []).filter((g) => g.faceId === face?.id);
    if (!face || !groups.length) return null;
    const v = data.mesh.vertices;
    const t = data.mesh.triangles;
    const positions = [];
    for (const g of groups) for (let i = g.start; i < g.start + g.count; i += 1) positions.push(v[t[i] * 3], v[t[i] * 3 + 1], v[t[i] * 3 + 2]);
    const geo = new THREE.BufferGeometry();
    geo.setAttribute('position', new THREE.Float32BufferAttribute(positions, 3));
    const material = new THREE.MeshBasicMaterial({ color, transparent: true, opacity, side: THREE.DoubleSide, depthTest: false });
    const mesh = new THREE.Mesh(geo, material);
    mesh.renderOrder = 11;
    return keep(mesh, geo);
  }

  // Selected CAD edges: orange lines and six-sided tubes along their segments.
  function edgeHighlight(data, edgeIndices, radius, { color = COLORS.cadEdge, keep = own } = {}) {
    const groups = data.edgeMesh?.edgeGroups ?? [];
    const l = data.edgeMesh?.lines ?? [];
    const ids = new Set(edgeIndices.map((i) => data.edges?.[i]?.id).filter((id) => id !== undefined));
    const segments = [];
    for (const g of groups) {
      if (!ids.has(g.edgeId)) continue;
      for (let i = g.start; i + 1 < g.start + g.count; i += 2) segments.push(l.slice(i * 3, i * 3 + 6));
    }
    if (!segments.length) return [];
    const geo = new THREE.BufferGeometry();
    geo.setAttribute('position', new THREE.Float32BufferAttribute(segments.flat(), 3));
    const out = [keep(lines(geo, color, 1, true), geo)];
    tube ??= new THREE.CylinderGeometry(1, 1, 1, 6, 1, true);
    const material = new THREE.MeshBasicMaterial({ color, depthTest: false });
    const tubes = new THREE.InstancedMesh(tube, material, segments.length);
    const a = new THREE.Vector3(), b = new THREE.Vector3(), m = new THREE.Matrix4(), q = new THREE.Quaternion();
    const up = new THREE.Vector3(0, 1, 0);
    segments.forEach((s, i) => {
      a.set(s[0], s[1], s[2]);
      b.set(s[3], s[4], s[5]);
      const length = a.distanceTo(b);
      q.setFromUnitVectors(up, b.clone().sub(a).normalize());
      m.compose(a.clone().add(b).multiplyScalar(0.5), q, new THREE.Vector3(radius, Math.max(length, 1e-6), radius));
      tubes.setMatrixAt(i, m);
    });
    tubes.renderOrder = 12;
    out.push(keep(tubes));
    return out;
  }

  // The face or edge under the pointer, before a click: a lighter mark on
  // the body's drawn mesh, kept apart from the drawing so that moving the
  // pointer redraws nothing else. → a function that removes it.
  function hover(mesh, data, { face = null, edge = null } = {}, radius = 0.2) {
    const made = [];
    const keep = (object, ...geometries) => {
      made.push({ object, geometries });
      return object;
    };
    const objects = Number.isInteger(face) ? [faceHighlight(data, face, { color: COLORS.hoverFace, opacity: 0.42, keep })].filter(Boolean)
      : Number.isInteger(edge) ? edgeHighlight(data, [edge], radius, { color: COLORS.hoverEdge, keep }) : [];
    for (const o of objects) mesh.add(o);
    return () => {
      for (const { object, geometries } of made) {
        object.removeFromParent();
        object.material?.dispose();
        if (object.isInstancedMesh) object.dispose();
        for (const g of geometries) g.dispose();
      }
    };
  }

  function analysisOf(key, entry, geo, mesh, bedHeight) {
    const stamp = `${entry.version}|${mesh.matrixWorld.elements.join(',')}|${bedHeight}`;
    const cached = analyses.get(key);
    if (cached?.stamp === stamp) return cached;
    freeAnalysis(key);
    const result = { stamp, ...buildPrintAnalysisGeometry(geo, mesh.matrixWorld, bedHeight) };
    analyses.set(key, result);
    return result;
  }

  /*
   * draw(root, { bodies, view, selection, solo, overhang, hideBodies,
   *   cadSelection, cameraDistance, poses })
   * view: the effective view; selection: { current, ids (Set) }; solo: a
   * Set of shown ids or null; poses: id → { pos, rot } under a live drag.
   * → { pickables, pending, legend, box, byId }
   */
  function draw(root, options) {
    release();
    const { bodies, view, selection, solo = null, overhang = false, hideBodies = false, cadSelection = {}, cameraDistance = 200, poses = new Map() } = options;
    const wireView = view.shading === 'wire';
    const shown = bodies.filter((b) => b.hidden !== true && (!solo || !solo.size || solo.has(b.id)));
    const live = new Set(shown.map((b) => b.id));
    for (const [id, entry] of shapes) {
      if (!live.has(id)) {
        freeShape(entry);
        shapes.delete(id);
      }
    }
    for (const key of [...analyses.keys()]) if (!overhang || !live.has(key.split('|')[0])) freeAnalysis(key);

    const items = [];
    for (const body of shown) {
      const entry = shapeOf(body);
      const pending = needsKernel(body) && !entry.kernel;
      const pose = poses.get(body.id) ?? body;
      const scale = entry.kernel ? [1, 1, 1] : body.size;
      items.push({ body, entry, pending, pose, scale });
    }

    // The bed of the overhang view: the lowest world point of the drawn output.
    let bedHeight = 0;
    const matrixOf = (pos, rot, scale) => {
      const o = new THREE.Object3D();
      place(o, pos, rot, scale);
      return o.matrixWorld;
    };
    if (overhang) {
      let low = Infinity;
      for (const it of items) {
        if (it.pending || it.body.reference === true) continue;
        low = Math.min(low, lowestWorldY(it.entry.geo, matrixOf(it.pose.pos, it.pose.rot, it.scale)));
        if (it.body.mirrorX === true) low = Math.min(low, lowestWorldY(it.entry.geo, matrixOf([-it.pose.pos[0], it.pose.pos[1], it.pose.pos[2]], [it.pose.rot[0], -it.pose.rot[1], -it.pose.rot[2]], it.scale)));
      }
      if (Number.isFinite(low)) bedHeight = low;
    }

    const pickables = [];
    const pendingMeshes = [];
    const stats = [];
    const byId = new Map();
    const box = new THREE.Box3();
    const selectedIds = selection.ids ?? new Set();

    for (const { body, entry, pending, pose, scale } of items) {
      const selected = selectedIds.has(body.id);
      const isCurrent = body.id === selection.current;
      const analysed = overhang && !pending && body.reference !== true;
      const shadows = !pending && !wireView && view.castShadows;
      const parts = [];
      for (const twin of body.mirrorX === true && !pending ? [false, true] : [false]) {
        let geo = entry.geo;
        if (twin) geo = entry.twin ??= mirroredGeometry(entry.geo);
        const mesh = new THREE.Mesh(geo);
        mesh.matrixAutoUpdate = false;
        if (twin) place(mesh, [-pose.pos[0], pose.pos[1], pose.pos[2]], [pose.rot[0], -pose.rot[1], -pose.rot[2]], scale);
        else place(mesh, pose.pos, pose.rot, scale);
        if (analysed) {
          const result = analysisOf(`${body.id}|${twin}`, entry, geo, mesh, bedHeight);
          mesh.geometry = result.geometry;
          mesh.material = analysisMaterial(wireView);
          stats.push(result.stats);
        } else {
          mesh.material = bodyMaterial(twin ? { ...body, faceColors: undefined } : body, view, { painted: Boolean(entry.painted) && !twin, pending, renderer });
        }
        mesh.castShadow = shadows;
        mesh.receiveShadow = true;
        mesh.visible = !hideBodies;
        mesh.userData = { id: body.id, twin, pending };
        mesh.name = body.name || 'Díl';
        root.add(own(mesh));
        if (pending) pendingMeshes.push(mesh);
        else pickables.push(mesh);
        parts.push(mesh);
        if (!hideBodies) {
          if (!geo.boundingBox) geo.computeBoundingBox();
          box.union(geo.boundingBox.clone().applyMatrix4(mesh.matrixWorld));
        }

        // outlines and highlights, in the mesh's own frame
        if (pending) continue;
        if (twin) {
          if (selected) mesh.add(own(lines(outlineOf(geo, SELECT_ANGLE), COLORS.other, 0.45)));
          continue;
        }
        if (!selected) {
          if (view.edges && !wireView) mesh.add(own(lines(outlineOf(geo, EDGE_ANGLE), COLORS.dark, 0.75)));
          continue;
        }
        if (isCurrent && entry.kernel) {
          const edges = kernelEdges(entry.data, false);
          if (edges) mesh.add(edges);
          if (Number.isInteger(cadSelection.face)) {
            const face = faceHighlight(entry.data, cadSelection.face);
            if (face) mesh.add(face);
          }
          if (cadSelection.edges?.length) {
            for (const o of edgeHighlight(entry.data, cadSelection.edges, Math.max(0.18, 0.0015 * cameraDistance))) mesh.add(o);
          }
        } else {
          const color = isCurrent ? COLORS.current : COLORS.other;
          const source = body.type === 'mesh' ? (unitBox ??= new THREE.EdgesGeometry(new THREE.BoxGeometry(1, 1, 1))) : outlineOf(geo, SELECT_ANGLE);
          mesh.add(own(lines(source, color, 0.68)));
        }
      }
      byId.set(body.id, parts);
    }
    return { pickables, pending: pendingMeshes, legend: overhang ? analysisLegend(stats) : null, box, byId, bedHeight };
  }

  // Everything, cached geometries too (the view is closed).
  function dispose() {
    release();
    for (const entry of shapes.values()) freeShape(entry);
    shapes.clear();
    for (const key of [...analyses.keys()]) freeAnalysis(key);
    unitBox?.dispose();
    tube?.dispose();
    unitBox = null;
    tube = null;
  }

  return { draw, release, dispose, hover, cachedShapes: () => shapes.size };
}
