import test from 'node:test';
import assert from 'node:assert/strict';
import { outlineError, holesError } from '../../www/photo-math.js';

const POINTS = 'Obrys potřebuje 3 až 64 platných bodů.';
const AREA = 'Obrys nemá plochu. Rozmísti body kolem dílu.';
const CLOSE = 'Dva sousední body obrysu jsou příliš blízko.';
const CROSS = 'Obrys se kříží. Posuň nebo odeber křížící se body.';

// An L-shaped outline: its mirror image in X or Z is a different shape.
const L = [[0, 0], [40, 0], [40, 10], [10, 10], [10, 30], [0, 30]];

test('outline rules', () => {
  const circle = (n) => Array.from({ length: n }, (_, i) => [100 * Math.cos((2 * Math.PI * i) / n), 100 * Math.sin((2 * Math.PI * i) / n)]);
  const cases = [
    ['triangle', [[0, 0], [10, 0], [0, 10]], ''],
    ['L shape', L, ''],
    ['64 points', circle(64), ''],
    ['65 points', circle(65), POINTS],
    ['two points', [[0, 0], [1, 1]], POINTS],
    ['not a list', 'M0 0', POINTS],
    ['point of three numbers', [[0, 0, 0], [10, 0], [0, 10]], POINTS],
    ['coordinate 1000.5', [[0, 0], [1000.5, 0], [0, 10]], POINTS],
    ['NaN coordinate', [[0, 0], [NaN, 0], [0, 10]], POINTS],
    ['collinear', [[0, 0], [5, 0], [10, 0]], AREA],
    ['neighbours too close', [[0, 0], [10, 0], [10, 0.000001], [0, 10]], CLOSE],
    ['first edge too close', [[0, 0], [0.000001, 0], [10, 0], [0, 10]], CLOSE],
    ['figure eight', [[0, 0], [10, 10], [10, 0], [0, 20]], CROSS],
    // the notch's tip lies exactly on the bottom edge, which is not its neighbour
    ['point touching a non-adjacent edge', [[0, 0], [40, 0], [40, 30], [22, 30], [20, 0], [18, 30], [0, 30]], CROSS],
    ['point just above that edge', [[0, 0], [40, 0], [40, 30], [22, 30], [20, 0.01], [18, 30], [0, 30]], ''],
    // only one pair of edges meets here: the spike's tip (5, 0) lies on the first edge
    ['spike folding back onto an earlier edge', [[0, 0], [10, 0], [5, 0], [5, 10]], CROSS],
    ['the same spike reversed', [[5, 10], [5, 0], [10, 0], [0, 0]], CROSS],
    ['collinear overlap of non-adjacent edges', [[0, 0], [30, 0], [30, 10], [20, 10], [20, 0], [10, 0], [10, 10], [0, 10]], CROSS],
  ];
  for (const [label, pts, expected] of cases) assert.equal(outlineError(pts), expected, label);
});

test('holes inside an outline', () => {
  const INSIDE = 'Otvor musí ležet uvnitř obrysu s okrajem nejméně 0,1 mm.';
  const cases = [
    ['no holes', [], ''],
    ['hole in the long arm', [{ x: 30, z: 5, diameter: 9.8 }], ''],
    ['margin short of 0.1 mm', [{ x: 30, z: 5, diameter: 9.81 }], INSIDE],
    // mirrored in Z the arm lies at z = 25, which is outside the L
    ['hole where the mirrored arm would be', [{ x: 30, z: 25, diameter: 4 }], INSIDE],
    ['hole where the X-mirrored stem would be', [{ x: 35, z: 20, diameter: 4 }], INSIDE],
    ['hole in the notch corner', [{ x: 5, z: 25, diameter: 4 }], ''],
    ['two holes apart', [{ x: 20, z: 5, diameter: 4 }, { x: 24.2, z: 5, diameter: 4 }], ''],
    ['two holes 0.05 mm apart', [{ x: 20, z: 5, diameter: 4 }, { x: 24.05, z: 5, diameter: 4 }], 'Otvory se nesmí dotýkat nebo překrývat.'],
    ['diameter 0.5', [{ x: 20, z: 5, diameter: 0.5 }], 'Průměr otvoru musí být 1 až 1 000 mm.'],
    ['missing z', [{ x: 20, diameter: 2 }], 'Průměr otvoru musí být 1 až 1 000 mm.'],
    ['null hole', [null], 'Průměr otvoru musí být 1 až 1 000 mm.'],
    ['13 holes', Array(13).fill({ x: 20, z: 5, diameter: 1 }), 'Díl může mít nejvýše 12 otvorů.'],
    ['not a list', { x: 1 }, 'Díl může mít nejvýše 12 otvorů.'],
  ];
  for (const [label, holes, expected] of cases) assert.equal(holesError(L, holes), expected, label);
  assert.equal(holesError([[0, 0], [10, 10], [10, 0], [0, 20]], [{ x: 5, z: 2, diameter: 1 }]), INSIDE, 'a crossing outline holds no hole');
});
