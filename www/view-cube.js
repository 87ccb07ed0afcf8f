// The view cube in a corner of the 3D view: six labelled faces that turn
// the camera to look from that side, the cube itself turning with the
// camera. Drawn with CSS 3D transforms, so it costs no second renderer.

import * as THREE from './vendor/three.module.js';
import { h } from './app-dom.js';

// Label, the direction the camera looks from, and the id of each face.
export const CUBE_FACES = Object.freeze([
  { id: 'front', label: 'PŘEDU', direction: Object.freeze([0, 0, 1]) },
  { id: 'back', label: 'ZADU', direction: Object.freeze([0, 0, -1]) },
  { id: 'right', label: 'PRAVÁ', direction: Object.freeze([1, 0, 0]) },
  { id: 'left', label: 'LEVÁ', direction: Object.freeze([-1, 0, 0]) },
  // a touch of Z keeps the camera's up direction defined
  { id: 'top', label: 'SHORA', direction: Object.freeze([0, 1, 0.001]) },
  { id: 'bottom', label: 'ZDOLA', direction: Object.freeze([0, -1, 0.001]) },
]);

const HALF = 28; // half the cube's edge in CSS pixels
// CSS runs y downwards: F turns world (y up) into CSS space and back.
const FLIP = new THREE.Matrix4().makeScale(1, -1, 1);

const cssMatrix = (m) => `matrix3d(${m.elements.map((v) => (Math.abs(v) < 1e-10 ? 0 : Number(v.toFixed(6)))).join(',')})`;

// The world placement of a face: turned so that its front (+Z) looks
// along the face's axis, and moved out by half the cube.
function facePlacement(id) {
  const turn = new THREE.Matrix4();
  if (id === 'back') turn.makeRotationY(Math.PI);
  else if (id === 'right') turn.makeRotationY(Math.PI / 2);
  else if (id === 'left') turn.makeRotationY(-Math.PI / 2);
  else if (id === 'top') turn.makeRotationX(-Math.PI / 2);
  else if (id === 'bottom') turn.makeRotationX(Math.PI / 2);
  return turn.multiply(new THREE.Matrix4().makeTranslation(0, 0, HALF));
}

/*
 * setupViewCube({ viewport, onSelectView }) → { element, sync(camera), setVisible }
 * onSelectView(direction): the camera should look from `direction`, or
 * take the named standard view 'iso'.
 */
export function setupViewCube({ viewport, onSelectView = (dir) => viewport?.standardView?.(dir) } = {}) {
  const cube = h('div', { class: 'view-cube-body' });
  for (const face of CUBE_FACES) {
    const b = h('button', {
      type: 'button', class: `view-cube-face view-cube-${face.id}`, id: `view-cube-${face.id}`, text: face.label,
      title: `Pohled ${face.label.toLocaleLowerCase('cs')}`,
    });
    b.style.transform = cssMatrix(FLIP.clone().multiply(facePlacement(face.id)).multiply(FLIP));
    b.addEventListener('click', () => onSelectView([...face.direction]));
    cube.append(b);
  }
  // the isometric view, one press away (Numpad 0)
  const iso = h('button', { type: 'button', class: 'view-cube-iso', id: 'view-cube-iso', text: 'ISO', title: 'Izometrický pohled (Num 0)' });
  iso.addEventListener('click', () => onSelectView('iso'));
  const element = h('div', { id: 'view-cube', class: 'view-cube', role: 'group', 'aria-label': 'Kostka pohledů' }, cube, iso);

  // The cube shows the world as the camera sees it: the camera's
  // world-to-view turn, in CSS space.
  function sync(camera) {
    if (!camera) return;
    camera.updateMatrixWorld();
    const turn = new THREE.Matrix4().extractRotation(camera.matrixWorldInverse);
    cube.style.transform = cssMatrix(FLIP.clone().multiply(turn).multiply(FLIP));
  }

  return {
    element,
    sync,
    setVisible(flag) {
      element.hidden = !flag;
    },
  };
}
