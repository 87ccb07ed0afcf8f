// Recipe building blocks of the designers (Y up, millimetres): a box is a
// primitive centred on its position; cuts and unions are boolean nodes.

export const box = (w, h, d, x = 0, y = 0, z = 0) => ({
  kind: 'transform',
  pos: [x, y, z],
  rot: [0, 0, 0],
  source: { kind: 'primitive', type: 'box', size: [w, h, d] },
});

export const cut = (a, b) => ({ kind: 'boolean', op: 'cut', left: a, right: b });

export const union = (a, b) => ({ kind: 'boolean', op: 'union', left: a, right: b });

// a minus every tool, one cut after another
export const cutAll = (a, tools) => tools.reduce((acc, tool) => cut(acc, tool), a);
