// The text a child process writes on one of its pipes, gathered as it
// arrives. What a process wrote last may still be in the pipe when its
// 'exit' event fires, so callers wait for the text they expect with shows().
export function streamText(stream) {
  let text = '';
  const waiting = new Set();
  stream.on('data', (d) => {
    text += d;
    for (const w of waiting) w();
  });
  return {
    get text() {
      return text;
    },
    // Resolves with the text once test(text) holds; rejects after ms.
    shows(test, ms = 10000) {
      return new Promise((resolve, reject) => {
        const check = () => {
          if (!test(text)) return;
          waiting.delete(check);
          clearTimeout(timer);
          resolve(text);
        };
        const timer = setTimeout(() => {
          waiting.delete(check);
          reject(new Error(`the process never wrote what was expected; it wrote ${JSON.stringify(text)}`));
        }, ms);
        waiting.add(check);
        check();
      });
    },
  };
}
