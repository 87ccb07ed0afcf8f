// The project list as roots with their sub-projects, and the search over
// it. Pure: Node tests import this module.

// Roots and their sub-projects. A project is a sub-project when its parent
// exists and is itself a root; anything else is shown as a root, so no
// record is ever left out of the list.
export function buildTree(records) {
  const byId = new Map(records.map((r) => [r.id, r]));
  const parentOf = (r) => (typeof r.parentId === 'string' && r.parentId !== r.id ? byId.get(r.parentId) : undefined);
  const subs = new Map();
  const roots = [];
  for (const r of records) {
    const parent = parentOf(r);
    if (parent && !parentOf(parent)) {
      if (!subs.has(parent.id)) subs.set(parent.id, []);
      subs.get(parent.id).push(r);
    } else {
      roots.push(r);
    }
  }
  const byCreation = (a, b) => String(a.createdAt).localeCompare(String(b.createdAt));
  for (const list of subs.values()) list.sort(byCreation);
  // A root moves up when any of its sub-projects changed.
  const latest = (r) => (subs.get(r.id) ?? []).reduce((t, s) => (String(s.updatedAt) > t ? String(s.updatedAt) : t), String(r.updatedAt));
  const order = new Map(roots.map((r) => [r.id, latest(r)]));
  roots.sort((a, b) => (order.get(a.id) < order.get(b.id) ? 1 : order.get(a.id) > order.get(b.id) ? -1 : 0));
  return { roots, subs, byId };
}

// The cards a search shows, as [root, sub-projects listed under it]: a root
// whose name matches keeps all its sub-projects; under a root that does not
// match, only matching sub-projects are listed (and the root only with them).
export function searchTree({ roots, subs }, query, matches) {
  const out = [];
  for (const root of roots) {
    const children = subs.get(root.id) ?? [];
    if (matches(query, root.name)) out.push([root, children]);
    else {
      const found = children.filter((s) => matches(query, s.name));
      if (found.length) out.push([root, found]);
    }
  }
  return out;
}
