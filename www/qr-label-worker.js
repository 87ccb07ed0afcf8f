// Worker shell of the 3D QR label: one request is one build, the position
// buffers of the parts are transferred.
import { serveWorker } from './worker-rpc.js';
import { buildQrLabelModel } from './qr-label-model.js';

serveWorker(async (request, { transfer }) => {
  const model = await buildQrLabelModel(request);
  transfer(model.parts.map((p) => p.positions.buffer));
  return model;
});
