// Project parameters: names, lists, the expression parser and the recompute
// after a parameter change.
import test from 'node:test';
import assert from 'node:assert/strict';
import {
  evaluate, isExpression, validName, validParams, setParams, getParams, recomputeBodies, boundSize, sizeBindingKey, PARAM_MESSAGES as M,
} from '../../www/params.js';
import { historySteps, withValues, readField } from '../../www/history.js';

const P = [{ name: 'tloustka', value: 3 }, { name: 'šířka_2', value: 10 }, { name: '_x', value: -2 }];

test('evaluate: precedence, association, signs, commas and "="', { timeout: 5000 }, () => {
  const table = [
    ['=tloustka*2+1', 7], ['2,5*2', 5], ['1+2*3', 7], ['(1+2)*3', 9], ['8/4/2', 1], ['10-4-3', 3],
    ['-5', -5], ['--5', 5], ['+-+5', -5], ['-(2+3)*2', -10], ['2*-3', -6], ['1e3', 1000], ['2.5E-1', 0.25],
    ['šířka_2/tloustka', 3.333333], ['  _x * _x ', 4], ['1/3', 0.333333], ['0,1+0,2', 0.3], ['.5*2', 1],
  ];
  for (const [text, want] of table) assert.equal(evaluate(text, P), want, text);
});

test('evaluate: every message', { timeout: 5000 }, () => {
  const table = [
    ['(1+2', M.noClose], ['(1 2', M.noClose], ['1/0', M.divideByZero], ['1/(2-2)', M.divideByZero],
    ['2 3', M.unexpected('3')], ['2)', M.unexpected(')')], ['*2', M.unexpected('*')], ['2 # 3', M.unexpected('#')],
    ['', M.incomplete], ['=', M.incomplete], ['2+', M.incomplete], ['-', M.incomplete], ['()', M.unexpected(')')],
    ['tloušťka', M.unknown('tloušťka')], ['constructor', M.unknown('constructor')], ['__proto__', M.unknown('__proto__')],
    ['1e308*10', M.notNumber], ['('.repeat(5000) + '1', M.unexpected('(')],
  ];
  for (const [text, message] of table) assert.throws(() => evaluate(text, P), { message }, text);
});

test('evaluate uses the current list by default, which is a copy', { timeout: 5000 }, () => {
  const list = [{ name: 'a', value: 4 }];
  setParams(list);
  list[0].value = 99;
  assert.equal(evaluate('a*2'), 8);
  const got = getParams();
  got[0].value = 1;
  assert.equal(evaluate('a'), 4);
  setParams([{ name: 'a', value: 1 }, { name: 'a', value: 2 }]);
  assert.deepEqual(getParams(), []);
});

test('isExpression and names', { timeout: 5000 }, () => {
  for (const t of ['-5', '1e3', '2,5', ' 7 ', '+3.', '2 3', '']) assert.equal(isExpression(t), false, t);
  for (const t of ['2*3', 'tloustka', '(4)', '1/2', '1+1', '=a', '_']) assert.equal(isExpression(t), true, t);
  for (const n of ['tloustka', 'tloušťka', 'Ž', '_a1', 'a'.repeat(32)]) assert.equal(validName(n), true, n);
  for (const n of ['2a', 'a b', '', 'a'.repeat(33), 'a-b', null]) assert.equal(validName(n), false, String(n));
  assert.equal(validParams(undefined), true);
  assert.equal(validParams([{ name: 'tloušťka', value: 1 }, { name: 'tloustka', value: 2 }]), true);
  assert.equal(validParams([{ name: 'a', value: 1 }, { name: 'a', value: 2 }]), false);
  assert.equal(validParams([{ name: 'a', value: 100001 }]), false);
});

test('recompute writes bound fields, rebuilds changed parts once and collects errors', { timeout: 5000 }, async () => {
  const box = { kind: 'primitive', type: 'box', size: [10, 10, 10] };
  const fillet = { kind: 'fillet', radius: 1, source: { kind: 'transform', pos: [1, 0, 0], rot: [0, 0, 0], source: box }, edges: [] };
  const bodies = [
    { id: 'a', name: 'A', type: 'cad', cad: { root: fillet }, bindings: { '0|size.0': 't*2', '1|radius': 't/4', '7|radius': 't' } },
    { id: 'b', name: 'B', type: 'cad', cad: { root: box }, bindings: { '0|size.1': '10' } },
    { id: 'c', name: 'C', type: 'cad', cad: { root: box }, bindings: { '0|size.1': 'nic' } },
    { id: 'd', name: 'D', type: 'box' },
  ];
  const rebuilt = [];
  const { count, errors } = await recomputeBodies(bodies, [{ name: 't', value: 8 }], {
    steps: historySteps, withValues, readField,
    rebuildBody: async (body, root) => {
      rebuilt.push([body.id, root]);
      return true;
    },
  });
  assert.equal(count, 1);
  assert.deepEqual(errors, [`C: ${M.unknown('nic')}`]);
  assert.equal(rebuilt.length, 1);
  assert.deepEqual(rebuilt[0][1].source.source.size, [16, 10, 10]);
  assert.equal(rebuilt[0][1].radius, 2);
  assert.deepEqual(box.size, [10, 10, 10]);
});

test('simple parts with bound sizes: resized once when a bound size changes, unchanged ones untouched', { timeout: 5000 }, async () => {
  const params = [{ name: 't', value: 8 }];
  assert.equal(sizeBindingKey(2), '0|size.2');
  assert.deepEqual(boundSize({ size: [10, 20, 30], bindings: { '0|size.0': 't*2', '0|size.2': '(t)*10' } }, params), [16, 20, 80]);
  assert.equal(boundSize({ size: [16, 20, 30], bindings: { '0|size.0': 't*2' } }, params), null, 'already at its value');
  const bodies = [
    { id: 'a', name: 'A', type: 'box', size: [10, 10, 10], bindings: { '0|size.1': 't+1' } },
    { id: 'b', name: 'B', type: 'cylinder', size: [9, 9, 9], bindings: { '0|size.0': 't+1' } },
    { id: 'c', name: 'C', type: 'box', size: [9, 9, 9], bindings: { '0|size.0': 'chybi' } },
    { id: 'd', name: 'D', type: 'box', size: [10, 10, 10] },
  ];
  const resized = [];
  const { count, errors } = await recomputeBodies(bodies, params, {
    steps: historySteps, withValues, readField,
    rebuildBody: async () => assert.fail('no exact part here'),
    resizeBody: async (body, size) => {
      resized.push([body.id, size]);
      return true;
    },
  });
  assert.deepEqual(resized, [['a', [10, 9, 10]]]);
  assert.equal(count, 1);
  assert.deepEqual(errors, [`C: ${M.unknown('chybi')}`]);
});
