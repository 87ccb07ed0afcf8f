// Materials of the 3D view: the body material of every shading, the
// procedural MatCap images and surface textures (drawn once, one shared
// texture per kind), the world-projected textures and layer bands added to
// the standard shader, and the studio environment pre-filtered once per
// renderer. Images are drawn on first use: importing touches no page.

import * as THREE from './vendor/three.module.js';
import { RoomEnvironment } from './vendor/addons/RoomEnvironment.js';
import { MIN_LAYER, SINGLE_COLOR, randomColor, seededRandom } from './viewport-math.js';

const TEXTURE_REPEAT = Object.freeze({ carbon: 12, wood: 60, brushed: 40, checker: 40 });

function canvas(size) {
  if (typeof OffscreenCanvas === 'function') return new OffscreenCanvas(size, size);
  const c = document.createElement('canvas');
  c.width = size;
  c.height = size;
  return c;
}

// Procedural images, 128 px for MatCaps and 256 px for textures.
const PAINTERS = {
  clay(g, s) {
    const grad = g.createRadialGradient(s * 0.36, s * 0.3, s * 0.04, s / 2, s / 2, s / 2);
    grad.addColorStop(0, '#f4c9a8');
    grad.addColorStop(0.45, '#c9774f');
    grad.addColorStop(0.85, '#7a3b22');
    grad.addColorStop(1, '#3d1c10');
    g.fillStyle = grad;
    g.fillRect(0, 0, s, s);
  },
  metal(g, s) {
    const grad = g.createRadialGradient(s / 2, s / 2, 0, s / 2, s / 2, s / 2);
    grad.addColorStop(0, '#5d6470');
    grad.addColorStop(0.7, '#2a2f37');
    grad.addColorStop(1, '#0d1014');
    g.fillStyle = grad;
    g.fillRect(0, 0, s, s);
    const random = seededRandom(7);
    g.globalAlpha = 0.12;
    for (let i = 0; i < 90; i += 1) {
      g.fillStyle = random() > 0.5 ? '#9aa3ad' : '#15181d';
      g.fillRect(0, random() * s, s, 1);
    }
    g.globalAlpha = 1;
    const spot = g.createRadialGradient(s * 0.33, s * 0.28, 0, s * 0.33, s * 0.28, s * 0.22);
    spot.addColorStop(0, 'rgba(255,255,255,0.95)');
    spot.addColorStop(1, 'rgba(255,255,255,0)');
    g.fillStyle = spot;
    g.fillRect(0, 0, s, s);
  },
  carbon(g, s) {
    const cell = 32;
    for (let y = 0; y < s; y += cell) {
      for (let x = 0; x < s; x += cell) {
        const odd = ((x + y) / cell) % 2 === 1;
        const grad = odd ? g.createLinearGradient(x, y, x + cell, y) : g.createLinearGradient(x, y, x, y + cell);
        grad.addColorStop(0, '#1b1e22');
        grad.addColorStop(0.5, '#4a5058');
        grad.addColorStop(1, '#1b1e22');
        g.fillStyle = grad;
        g.fillRect(x, y, cell, cell);
      }
    }
  },
  wood(g, s) {
    const random = seededRandom(7);
    g.fillStyle = '#b07a48';
    g.fillRect(0, 0, s, s);
    g.strokeStyle = '#7b4f2a';
    for (let r = 6; r < s * 1.4; r += 5 + random() * 9) {
      g.lineWidth = 1 + random() * 2.5;
      g.globalAlpha = 0.35 + random() * 0.4;
      g.beginPath();
      g.ellipse(s * 0.2, s * 1.1, r * 1.6, r, 0, 0, Math.PI * 2);
      g.stroke();
    }
    g.globalAlpha = 1;
  },
  brushed(g, s) {
    const random = seededRandom(7);
    g.fillStyle = '#a3abb4';
    g.fillRect(0, 0, s, s);
    for (let i = 0; i < 700; i += 1) {
      const shade = Math.round(120 + random() * 110);
      g.fillStyle = `rgba(${shade},${shade},${shade + 8},0.25)`;
      g.fillRect(random() * s - s / 2, random() * s, s * (0.3 + random()), 1);
    }
  },
  checker(g, s) {
    const cell = s / 4;
    for (let y = 0; y < 4; y += 1) {
      for (let x = 0; x < 4; x += 1) {
        g.fillStyle = (x + y) % 2 ? '#3b4450' : '#e6e9ed';
        g.fillRect(x * cell, y * cell, cell, cell);
      }
    }
  },
};

const shared = new Map(); // kind → texture, made once

function sharedTexture(kind) {
  if (!shared.has(kind)) {
    const size = kind === 'clay' || kind === 'metal' ? 128 : 256;
    const c = canvas(size);
    PAINTERS[kind](c.getContext('2d'), size);
    const texture = new THREE.CanvasTexture(c);
    texture.colorSpace = THREE.SRGBColorSpace;
    texture.wrapS = THREE.RepeatWrapping;
    texture.wrapT = THREE.RepeatWrapping;
    shared.set(kind, texture);
  }
  return shared.get(kind);
}

// The studio environment (a dim box room with light panels), pre-filtered
// once per renderer.
const environments = new WeakMap();
export function studioEnvironment(renderer) {
  if (!environments.has(renderer)) {
    const pmrem = new THREE.PMREMGenerator(renderer);
    const room = new RoomEnvironment();
    const target = pmrem.fromScene(room, 0.04);
    room.dispose();
    pmrem.dispose();
    environments.set(renderer, target.texture);
  }
  return environments.get(renderer);
}

// World-projected textures and layer bands, added to the standard shader.
function addSurface(material, kind, layer) {
  const uniforms = {
    surfaceMap: { value: kind === 'layers' ? null : sharedTexture(kind) },
    surfaceRepeat: { value: TEXTURE_REPEAT[kind] ?? 1 },
    surfaceLayer: { value: Math.max(MIN_LAYER, layer) },
  };
  material.userData.surface = uniforms;
  material.onBeforeCompile = (shader) => {
    Object.assign(shader.uniforms, uniforms);
    shader.vertexShader = shader.vertexShader
      .replace('#include <common>', '#include <common>\nvarying vec3 vSurfacePos;\nvarying vec3 vSurfaceNormal;')
      .replace('#include <worldpos_vertex>', '#include <worldpos_vertex>\nvSurfacePos = (modelMatrix * vec4(transformed, 1.0)).xyz;\nvSurfaceNormal = normalize(mat3(modelMatrix) * objectNormal);');
    const body = kind === 'layers'
      ? 'float f = fract(vSurfacePos.y / surfaceLayer);\ndiffuseColor.rgb *= 0.82 + 0.18 * smoothstep(0.0, 0.35, f) * smoothstep(1.0, 0.65, f);'
      : `vec3 w = pow(abs(normalize(vSurfaceNormal)), vec3(4.0));
w /= max(w.x + w.y + w.z, 1e-5);
vec3 p = vSurfacePos / surfaceRepeat;
vec3 t = texture2D(surfaceMap, p.zy).rgb * w.x + texture2D(surfaceMap, p.xz).rgb * w.y + texture2D(surfaceMap, p.xy).rgb * w.z;
diffuseColor.rgb *= t * 1.15;`;
    shader.fragmentShader = shader.fragmentShader
      .replace('#include <common>', '#include <common>\nvarying vec3 vSurfacePos;\nvarying vec3 vSurfaceNormal;\nuniform sampler2D surfaceMap;\nuniform float surfaceRepeat;\nuniform float surfaceLayer;')
      .replace('#include <color_fragment>', `#include <color_fragment>\n{\n${body}\n}`);
  };
  material.customProgramCacheKey = () => `surface-${kind}`;
}

// The colour of a body by the view's colour mode.
export function bodyColor(body, colorBy) {
  if (colorBy === 'random') return randomColor(body.id);
  if (colorBy === 'single') return SINGLE_COLOR;
  return typeof body.color === 'string' && /^#[0-9a-fA-F]{6}$/.test(body.color) ? body.color : SINGLE_COLOR;
}

/*
 * The material of one drawn body. view: the effective view; painted: the
 * geometry carries vertex colours; pending: an exact body without kernel
 * data; renderer: for the studio environment of `material` shading.
 */
export function bodyMaterial(body, view, { painted = false, pending = false, renderer = null } = {}) {
  const wire = view.shading === 'wire' || pending;
  const xray = view.xray === true && !pending;
  const reference = body.reference === true;
  const opacity = pending ? 0.3 : reference ? 0.25 : wire ? 0.72 : xray ? 0.38 : 1;
  const transparent = opacity < 1;
  const color = painted ? '#ffffff' : bodyColor(body, view.colorBy);
  const common = { color, vertexColors: painted, wireframe: wire, transparent, opacity, depthWrite: !(xray && !wire) };
  if ((view.shading === 'clay' || view.shading === 'metal') && !pending) {
    const { wireframe, ...matcapCommon } = common; // eslint-disable-line no-unused-vars
    return new THREE.MeshMatcapMaterial({
      ...matcapCommon,
      color: view.colorBy === 'part' && !painted ? '#ffffff' : color,
      matcap: sharedTexture(view.shading),
    });
  }
  const stored = body.material && typeof body.material === 'object' ? body.material : {};
  const number = (v, fallback) => (Number.isFinite(v) ? v : fallback);
  const emissive = number(stored.emissive, 0);
  const material = new THREE.MeshStandardMaterial({
    ...common,
    roughness: number(stored.roughness, view.shading === 'material' ? 0.45 : 0.34),
    metalness: number(stored.metalness, 0.12),
    emissive: emissive > 0 ? color : '#000000',
    emissiveIntensity: emissive > 0 ? 1.5 * emissive : 1,
    envMap: view.shading === 'material' && renderer ? studioEnvironment(renderer) : null,
    side: THREE.FrontSide,
  });
  if (view.texture !== 'none' && !wire) addSurface(material, view.texture, view.layer);
  return material;
}

// The white, vertex-coloured material of the overhang view.
export function analysisMaterial(wire) {
  return new THREE.MeshStandardMaterial({ color: 0xffffff, vertexColors: true, roughness: 0.42, metalness: 0.06, wireframe: wire });
}
