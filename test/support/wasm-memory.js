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
