// Mesh editing: any drawn body edited as a polygon mesh (setupMeshEdit),
// mesh holes through their worker, hollow shells and tubes along a curve.
// The bodies are built in mesh-edit-bodies.js and mesh-edit-tube.js, the
// dialogs in mesh-edit-dialog.js and mesh-edit-tools.js.

export { sculptMeshBody, buildShellMeshBody, MESH_BODY_MESSAGES, shellMessage } from './mesh-edit-bodies.js';
export { buildTubeMeshBody, TUBE_MESSAGES, ARCH_POINTS } from './mesh-edit-tube.js';
export { setupMeshEdit, MESH_EDIT_MESSAGES } from './mesh-edit-dialog.js';
export { setupMeshTools, createMeshHoleClient } from './mesh-edit-tools.js';
