// Mesh editing: any drawn body edited as a polygon mesh, mesh holes, hollow
// shells and tubes along a curve. The bodies are built in
// mesh-edit-bodies.js and mesh-edit-tube.js; the dialog is setupMeshEdit.

export { sculptMeshBody, buildShellMeshBody, MESH_BODY_MESSAGES, shellMessage } from './mesh-edit-bodies.js';
export { buildTubeMeshBody, TUBE_MESSAGES, ARCH_POINTS } from './mesh-edit-tube.js';
