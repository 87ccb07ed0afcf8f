// The pointing tools of the editor's view: the bar with "Tahat", measuring
// between two tapped points (markers and line drawn over everything, the
// distance label and the status) and painting faces by their face keys
// (one undo step per paint).

import {
  BufferGeometry, Float32BufferAttribute, Group, Line, LineBasicMaterial, Mesh, MeshBasicMaterial, SphereGeometry, Vector3,
} from './vendor/three.module.js';
import { h } from './app-dom.js';
import { isMeshLike } from './cad-schema.js';
import { cadFaceKeys, meshRegionKeys } from './face-keys.js';
import { formatNumber } from './format.js';
import { PICK_TEXTS, MAX_PAINT_KEYS, MEASURE_COLOR, markerRadius, measureText } from './picking-rules.js';
import { nearestCorner, triangleCount } from './picking-ray.js';

const DEFAULT_PAINT = '#ef4444';
const ON_TOP = 30;

// Face keys of a kernel result and of a drawn geometry, computed once each.
const cadKeys = new WeakMap();
const meshKeys = new WeakMap();

function keysOfData(data) {
  if (!cadKeys.has(data)) cadKeys.set(data, cadFaceKeys(data.mesh, data.faces ?? []));
  return cadKeys.get(data);
}

function keysOfGeometry(geometry) {
  if (!meshKeys.has(geometry)) {
    const flat = geometry.index ? geometry.toNonIndexed() : geometry;
    meshKeys.set(geometry, meshRegionKeys(flat.getAttribute('position').array));
    if (flat !== geometry) flat.dispose();
  }
  return meshKeys.get(geometry);
}

/*
 * setupPickTools({ context, view, container, toast, current, meshesOf, endOthers })
 * → { measuring, painting, addPoint(hit), paint(body, hit), stop, clear,
 *     setMoveButton(flag), onMove(fn), state }
 */
export function setupPickTools({ context, view, container, toast, current, meshesOf, endOthers }) {
  const { tools } = context;
  const button = (id, text, props = {}) => h('button', { id, type: 'button', class: 'button small', text, 'aria-pressed': 'false', ...props });
  const dom = {
    move: button('pick-move', PICK_TEXTS.move, { title: PICK_TEXTS.moveTitle }),
    measure: button('pick-measure', PICK_TEXTS.measure),
    snap: h('input', { id: 'pick-snap-vertex', type: 'checkbox' }),
    paint: button('pick-paint', PICK_TEXTS.paint),
    color: h('input', { id: 'pick-paint-color', type: 'color', value: DEFAULT_PAINT, 'aria-label': 'Barva' }),
    paintFace: button('pick-paint-face', PICK_TEXTS.paintFace),
    paintClear: button('pick-paint-clear', PICK_TEXTS.paintClear),
    status: h('p', { id: 'pick-status', class: 'editor-status', 'aria-live': 'polite' }),
    label: h('div', { id: 'pick-measure-label', class: 'pick-measure-label' }),
  };
  for (const b of [dom.paintFace, dom.paintClear]) b.removeAttribute('aria-pressed');
  dom.snapLabel = h('label', { class: 'prop-check pick-snap' }, dom.snap, ` ${PICK_TEXTS.snapVertex}`);
  dom.paintBox = h('span', { class: 'pick-paint-box' }, dom.color, dom.paintFace, dom.paintClear);
  dom.bar = h('div', { id: 'pick-bar', class: 'editor-toolbar pick-bar', role: 'toolbar', 'aria-label': 'Ukazování' },
    dom.move, dom.measure, dom.snapLabel, dom.paint, dom.paintBox, dom.status);
  dom.label.hidden = true;
  container.before(dom.bar);
  container.append(dom.label);

  const mode = { measuring: false, painting: false, bodyId: null, points: [], group: null };

  function render() {
    dom.measure.setAttribute('aria-pressed', String(mode.measuring));
    dom.paint.setAttribute('aria-pressed', String(mode.painting));
    dom.snapLabel.hidden = !mode.measuring;
    dom.paintBox.hidden = !mode.painting;
    // the gizmo hides while measuring or painting
    context.seam?.('gizmo')?.sync?.();
  }

  function say(long, short = long) {
    dom.status.textContent = long;
    document.dispatchEvent(new CustomEvent('plaxitor:measure-status', { detail: { text: short, status: long } }));
  }

  // ------------------------------------------------------------ measuring

  function dropMarkers() {
    if (mode.group) {
      mode.group.removeFromParent();
      mode.group.traverse((o) => {
        o.geometry?.dispose();
        o.material?.dispose();
      });
      mode.group = null;
    }
    mode.points = [];
    dom.label.hidden = true;
    dimensions()?.setMeasurement(null);
    view.invalidate?.();
  }

  function cameraDistance() {
    const cam = view.camera();
    return view.controls ? cam.position.distanceTo(view.controls.target) : cam.position.length();
  }

  // The measured distance is drawn by the dimension labels' layer when the
  // editor has one (it follows the camera itself), else by our own label.
  const dimensions = () => {
    const dims = context.seam?.('dimensions');
    return typeof dims?.setMeasurement === 'function' ? dims : null;
  };

  function placeLabel() {
    if (mode.points.length !== 2 || !mode.group || dimensions()) return;
    const mid = mode.points[0].clone().add(mode.points[1]).multiplyScalar(0.5);
    const cam = view.camera();
    cam.updateMatrixWorld();
    const p = mid.project(cam);
    const canvas = context.renderer.domElement;
    const c = container.getBoundingClientRect();
    const r = canvas.getBoundingClientRect();
    dom.label.style.left = `${Math.round(r.left - c.left + (p.x + 1) / 2 * canvas.clientWidth)}px`;
    dom.label.style.top = `${Math.round(r.top - c.top + (1 - p.y) / 2 * canvas.clientHeight)}px`;
    dom.label.hidden = p.z < -1 || p.z > 1;
  }
  view.controls?.addEventListener?.('change', placeLabel);

  function addPoint(hit) {
    if (mode.points.length >= 2) dropMarkers();
    const point = dom.snap.checked ? nearestCorner(hit) : hit.point.clone();
    if (!mode.group) {
      mode.group = new Group();
      mode.group.name = 'measure';
      view.scene.add(mode.group);
    }
    const marker = new Mesh(new SphereGeometry(markerRadius(cameraDistance()), 16, 12), new MeshBasicMaterial({ color: MEASURE_COLOR, depthTest: false, transparent: true }));
    marker.position.copy(point);
    marker.renderOrder = ON_TOP;
    mode.group.add(marker);
    mode.points.push(point);
    if (mode.points.length === 2) {
      const geometry = new BufferGeometry();
      geometry.setAttribute('position', new Float32BufferAttribute([...mode.points[0].toArray(), ...point.toArray()], 3));
      const line = new Line(geometry, new LineBasicMaterial({ color: MEASURE_COLOR, depthTest: false, transparent: true }));
      line.renderOrder = ON_TOP;
      mode.group.add(line);
      const [a, b] = mode.points.map((p) => p.toArray());
      const distance = `${formatNumber(new Vector3(...a).distanceTo(new Vector3(...b)), 3)} mm`;
      const dims = dimensions();
      if (dims) {
        dims.setMeasurement(mode.points[0].clone().add(point).multiplyScalar(0.5).toArray(), distance);
      } else {
        dom.label.textContent = distance;
        placeLabel();
      }
      const text = measureText(a, b);
      say(text);
    } else {
      say(PICK_TEXTS.measureSecond, PICK_TEXTS.measureSecondShort);
    }
    view.invalidate?.();
  }

  function setMeasuring(on) {
    const flag = Boolean(on) && Boolean(current());
    if (flag) {
      endOthers('measure');
      setPainting(false);
    }
    dropMarkers();
    mode.measuring = flag;
    mode.bodyId = flag ? current().id : mode.painting ? mode.bodyId : null;
    if (flag) say(PICK_TEXTS.measureFirst, PICK_TEXTS.measureFirstShort);
    else dom.status.textContent = '';
    render();
  }

  // ------------------------------------------------------------- painting

  async function setPainting(on) {
    const body = current();
    if (!on || !body) {
      mode.painting = false;
      if (!mode.measuring) mode.bodyId = null;
      render();
      return false;
    }
    endOthers('paint');
    if (mode.measuring) setMeasuring(false);
    if (!isMeshLike(body)) await tools?.ensureFaces?.();
    if (current()?.id !== body.id) return false;
    mode.painting = true;
    mode.bodyId = body.id;
    dom.status.textContent = '';
    render();
    return true;
  }

  // Stores one key's colour as one undo step.
  function paintKey(body, key) {
    const colors = body.faceColors && typeof body.faceColors === 'object' ? body.faceColors : {};
    const color = dom.color.value;
    if (colors[key] === color) return false;
    const next = { ...colors, [key]: color };
    if (Object.keys(next).length > MAX_PAINT_KEYS) {
      toast(PICK_TEXTS.paintLimit);
      return false;
    }
    return commitBody({ ...body, faceColors: next });
  }

  function commitBody(body) {
    try {
      context.commit(context.bodies().map((b) => (b.id === body.id ? body : b)));
      return true;
    } catch (e) {
      toast(e.message);
      return false;
    }
  }

  // The key of a hit triangle: the kernel face for a body drawn from its
  // kernel mesh, else the flat region of the drawn geometry.
  function keyOf(body, hit) {
    const own = meshesOf(body.id, { twins: false })[0] ?? hit.object;
    const data = tools?.dataFor?.(body);
    const count = triangleCount(own.geometry);
    if (data?.mesh?.triangles && data.mesh.triangles.length / 3 === count) return keysOfData(data)[hit.faceIndex] ?? null;
    if (triangleCount(hit.object.geometry) !== count) return null;
    return keysOfGeometry(own.geometry)[hit.faceIndex] ?? null;
  }

  function paint(body, hit) {
    const target = current();
    if (!target || body.id !== target.id) {
      toast(PICK_TEXTS.paintOther);
      return false;
    }
    const key = keyOf(target, hit);
    return key ? paintKey(target, key) : false;
  }

  dom.paintFace.addEventListener('click', () => {
    const body = current();
    const data = body && tools?.dataFor?.(body);
    const index = tools?.faceIndex?.();
    const face = Number.isInteger(index) ? data?.faces?.[index] : null;
    if (!face) {
      toast(PICK_TEXTS.paintNoFace);
      return;
    }
    paintKey(body, `c:${Number.isInteger(face.index) ? face.index : index}`);
  });
  dom.paintClear.addEventListener('click', () => {
    const body = current();
    if (!body?.faceColors) return;
    const next = { ...body };
    delete next.faceColors;
    commitBody(next);
  });

  let onMove = () => {};
  dom.move.addEventListener('click', () => onMove());
  dom.measure.addEventListener('click', () => setMeasuring(!mode.measuring));
  dom.paint.addEventListener('click', () => setPainting(!mode.painting));
  render();

  return {
    measuring: () => mode.measuring,
    painting: () => mode.painting,
    setMeasuring,
    setPainting,
    addPoint,
    paint,
    // Ends measuring and painting.
    stop() {
      if (mode.measuring) setMeasuring(false);
      if (mode.painting) setPainting(false);
    },
    // After a change: the measurement goes; modes started on another body end.
    clear() {
      dropMarkers();
      if (mode.measuring) say(PICK_TEXTS.measureFirst, PICK_TEXTS.measureFirstShort);
      if ((mode.measuring || mode.painting) && current()?.id !== mode.bodyId) {
        setMeasuring(false);
        setPainting(false);
      }
    },
    setMoveButton(flag) {
      dom.move.setAttribute('aria-pressed', String(flag));
      if (flag) dom.status.textContent = PICK_TEXTS.moveHint;
      else if (!mode.measuring && dom.status.textContent === PICK_TEXTS.moveHint) dom.status.textContent = '';
    },
    onMove(fn) {
      onMove = fn;
    },
    state: () => ({
      measuring: mode.measuring,
      painting: mode.painting,
      points: mode.points.map((p) => p.toArray()),
      status: dom.status.textContent,
    }),
  };
}
