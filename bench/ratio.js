// Shared pieces of the benchmarks that compare against a peer: medians,
// millisecond texts and the ratio lines. `missed()` tells whether any ratio
// missed its target, for the exit code. `cores` is what this process may run
// on (2 under `taskset -c 0,1`), printed by `header` with the sample count.
import { availableParallelism } from 'node:os';

export const median = (xs) => [...xs].sort((a, b) => a - b)[xs.length >> 1];
export const ms = (v) => `${v.toFixed(1)} ms`;

export const cores = availableParallelism();
export function header(title, samples) {
  console.log(`${title}: Node ${process.version}, ${cores} cores, median of ${samples} samples after a warm-up`);
}

let anyMissed = false;
export const missed = () => anyMissed;

export function report(label, ours, peerLabel, peer, target) {
  const ratio = ours / peer;
  const ok = ratio <= target;
  if (!ok) anyMissed = true;
  console.log(`${label}: ${ms(ours)}; ${peerLabel}: ${ms(peer)}; ratio ${ratio.toFixed(2)} (target ≤ ${target}) ${ok ? 'ok' : 'MISSED'}`);
}
