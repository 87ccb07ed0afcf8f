// The memories of WebAssembly modules instantiated from now on: libraries
// keep their heap to themselves, so tests catch it as the module starts.
export function watchWasmMemories() {
  const memories = [];
  const instantiate = WebAssembly.instantiate;
  WebAssembly.instantiate = async (...args) => {
    const out = await instantiate.apply(WebAssembly, args);
    const exports = (out.instance ?? out).exports;
    memories.push(...Object.values(exports).filter((v) => v instanceof WebAssembly.Memory));
    return out;
  };
  return memories;
}

// Runs `work` with the OpenCascade heap filled up to 8 MB below its size
// and answers whether the heap kept its size: the heap only grows, in steps
// of tens of megabytes, so anything `work` leaves behind shows as growth.
export function kernelHeapStaysFlat(kernel, work) {
  const oc = kernel.oc;
  const MB = 1 << 20;
  const room = [];
  const size = () => oc.wasmMemory.buffer.byteLength;
  const before = size();
  while (size() === before) room.push(oc.___libc_malloc(MB));
  const grown = (size() - before) / MB;
  for (let i = 0; i < grown - 8; i++) room.push(oc.___libc_malloc(MB));
  try {
    const heap = size();
    work();
    return size() === heap;
  } finally {
    room.forEach((p) => oc.___libc_free(p));
  }
}
