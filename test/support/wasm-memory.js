// The memories of wasm modules instantiated from now on. Libraries keep
// their memory to themselves; a test catches it as the module is
// instantiated, to watch the heap's size.
export function captureWasmMemories() {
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
