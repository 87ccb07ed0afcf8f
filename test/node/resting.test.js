// Parts on the bed: a resized part keeps resting on it, the print checks find
// parts printed in mid-air, an inserted part finds free space beside the
// others, and undo keeps the current part current.
import test from 'node:test';
import assert from 'node:assert/strict';
import { keepOnBed, liftedParts, freeSpot, lowestPoint, worldBox, PLACE_GAP } from '../../www/editor-output.js';
import { createEditorState } from '../../www/editor-state.js';
import { simpleBody } from '../../www/editor-bodies.js';

const part = (id, size, pos, over = {}) => ({ ...simpleBody('box', []), id, name: id, size, pos, rot: [0, 0, 0], ...over });

test('a resized part that rested on the bed rests on it again; others keep their place', () => {
  const cases = [
    // [before, after, expected Y of the result]
    [part('a', [20, 10, 20], [0, 5, 0]), { size: [20, 30, 20] }, 15],
    [part('a', [20, 10, 20], [0, 5, 0]), { size: [20, 4, 20] }, 2],
    // turned by 90° about X: its depth is its height
    [part('a', [20, 10, 30], [0, 15, 0], { rot: [90, 0, 0] }), { size: [20, 10, 50] }, 25],
    [part('a', [40, 40, 40], [0, 20, 0], { type: 'cylinder' }), { size: [40, 10, 40] }, 5],
    // floating or sunk before: left where the user put it
    [part('a', [20, 10, 20], [0, 20, 0]), { size: [20, 30, 20] }, 20],
    [part('a', [20, 10, 20], [0, 2, 0]), { size: [20, 30, 20] }, 2],
    // moved in the same edit: the edit decides
    [part('a', [20, 10, 20], [0, 5, 0]), { size: [20, 30, 20], pos: [0, 40, 0] }, 40],
    // only the width changed: already on the bed
    [part('a', [20, 10, 20], [0, 5, 0]), { size: [50, 10, 20] }, 5],
  ];
  for (const [before, change, y] of cases) {
    const next = keepOnBed([before], [{ ...before, ...change }]);
    assert.equal(next[0].pos[1], y, JSON.stringify(change));
    assert.ok(Math.abs(next[0].pos[1] - ((change.pos ?? before.pos)[1])) < 1e-9 || Math.abs(lowestPoint(next[0])) < 1e-6, JSON.stringify(change));
  }
  // an unchanged list comes back as it is
  const list = [part('a', [20, 10, 20], [0, 5, 0])];
  assert.equal(keepOnBed(list, list), list);
});

test('lifted parts: above the bed and carried by no part that rests on it', () => {
  const base = part('base', [40, 10, 40], [0, 5, 0]);
  const cases = [
    // [bodies, ids reported]
    [[base], []],
    [[part('up', [20, 10, 20], [0, 15, 0])], ['up']],
    // standing on the base, and on a part standing on it
    [[base, part('top', [10, 10, 10], [0, 15, 0]), part('tip', [4, 4, 4], [0, 22, 0])], []],
    // above the base but not touching it, and beside it in the air
    [[base, part('gap', [10, 10, 10], [0, 16, 0]), part('side', [10, 10, 10], [40, 15, 0])], ['gap', 'side']],
    // a hidden or reference part is not printed
    [[base, part('ref', [10, 10, 10], [0, 30, 0], { reference: true }), part('off', [10, 10, 10], [0, 30, 0], { hidden: true })], []],
    // within the tolerance counts as resting
    [[part('close', [20, 10, 20], [0, 5.04, 0])], []],
  ];
  for (const [bodies, ids] of cases) assert.deepEqual(liftedParts(bodies).map((p) => p.id), ids, bodies.map((b) => b.id).join());
  assert.deepEqual(liftedParts([part('up', [20, 10, 20], [0, 15, 0])])[0], { id: 'up', name: 'up', lowest: 10 });
});

test('free space: an inserted part moves beside the others, never into them', () => {
  const overlaps = (a, b) => a.min[0] < b.max[0] && b.min[0] < a.max[0] && a.min[2] < b.max[2] && b.min[2] < a.max[2];
  const cases = [
    [[], part('new', [20, 10, 20], [0, 5, 0])],
    [[part('a', [20, 10, 20], [0, 5, 0])], part('new', [30, 5, 30], [0, 2.5, 0])],
    [[part('a', [20, 10, 20], [0, 5, 0]), part('b', [20, 10, 20], [25, 5, 0]), part('c', [20, 10, 20], [-25, 5, 0])], part('new', [10, 10, 10], [0, 5, 0])],
    [Array.from({ length: 30 }, (_, i) => part(`r${i}`, [10, 10, 10], [(i - 15) * 12, 5, 0])), part('new', [15, 15, 15], [0, 7.5, 0])],
  ];
  for (const [bodies, add] of cases) {
    const [dx, dz] = freeSpot(bodies, [add]);
    const placed = { ...add, pos: [add.pos[0] + dx, add.pos[1], add.pos[2] + dz] };
    const box = worldBox([placed], placed.id);
    for (const b of bodies) assert.ok(!overlaps(box, worldBox(bodies, b.id)), `${bodies.length} parts: overlaps ${b.id}`);
    if (!bodies.length) assert.deepEqual([dx, dz], [0, 0]);
  }
  // beside the only part, the gap away, on the nearest side
  const [dx, dz] = freeSpot([part('a', [20, 10, 20], [0, 5, 0])], [part('new', [10, 10, 10], [0, 5, 0])]);
  assert.equal(Math.hypot(dx, dz), 10 + PLACE_GAP + 5);
});

test('undo and redo keep the current part current while it exists', () => {
  const state = createEditorState();
  state.load([part('a', [20, 10, 20], [0, 5, 0]), part('b', [20, 10, 20], [30, 5, 0])]);
  state.select('a');
  state.commit([{ ...state.bodies[0], pos: [5, 5, 0] }, state.bodies[1]]);
  state.undo();
  assert.equal(state.selected, 'a');
  state.redo();
  assert.equal(state.selected, 'a');
  // a part that the undo removes gives way to the last one
  state.commit([...state.snapshot(), part('c', [10, 10, 10], [60, 5, 0])], { select: 'c' });
  state.undo();
  assert.equal(state.selected, 'b');
});
