#!/bin/sh
# Builds the libFuzzer targets of launcher/fuzz into build-fuzz/ and runs each
# for a bounded time (FUZZ_SECONDS, default 20). Exits non-zero when a target
# crashes, and when clang++ is missing (scripts/setup.sh installs it): a
# machine without the compiler must not pass as fuzzed.
set -eu
cd "$(dirname "$0")/.."

if ! command -v clang++ >/dev/null 2>&1; then
  echo "fuzz: clang++ not found (bash scripts/setup.sh installs clang); nothing was fuzzed" >&2
  exit 1
fi

SECONDS_EACH=${FUZZ_SECONDS:-20}
OUT=build-fuzz
GENERATOR=
command -v ninja >/dev/null 2>&1 && GENERATOR="-G Ninja"

# shellcheck disable=SC2086
cmake -S launcher/fuzz -B "$OUT" $GENERATOR -DCMAKE_CXX_COMPILER=clang++ -DCMAKE_BUILD_TYPE=RelWithDebInfo >"$OUT.configure.log" 2>&1 ||
  { cat "$OUT.configure.log"; echo "fuzz: configuring the fuzz targets failed"; exit 1; }
rm -f "$OUT.configure.log"
cmake --build "$OUT" >"$OUT/build.log" 2>&1 ||
  { cat "$OUT/build.log"; echo "fuzz: building the fuzz targets failed"; exit 1; }

# Seeds: small real archives for the tar reader (mode byte 0: gzip as is,
# 1: plain tar that the target compresses), and signature vectors.
SEEDS="$OUT/seeds"
rm -rf "$SEEDS"
mkdir -p "$SEEDS/fuzz_tar" "$SEEDS/fuzz_sig" "$OUT/seed-tree/assets/$(printf 'd%.0s' $(seq 1 60))"
echo '<!doctype html>' >"$OUT/seed-tree/index.html"
echo 'export const APP_VERSION_CODE = 56;' >"$OUT/seed-tree/assets/updater.js"
echo 'x' >"$OUT/seed-tree/assets/$(printf 'd%.0s' $(seq 1 60))/$(printf 'f%.0s' $(seq 1 70)).js"
if command -v tar >/dev/null 2>&1; then
  for format in gnu pax ustar; do
    if tar -C "$OUT/seed-tree" -b 1 --format=$format -cf "$OUT/seed.tar" . 2>/dev/null; then
      { printf '\001'; cat "$OUT/seed.tar"; } >"$SEEDS/fuzz_tar/$format.tar"
      { printf '\000'; gzip -9 -c "$OUT/seed.tar"; } >"$SEEDS/fuzz_tar/$format.tar.gz"
    fi
  done
  rm -f "$OUT/seed.tar"
fi
if command -v node >/dev/null 2>&1 && node test/support/make-sig-vectors.mjs "$OUT/vectors" >/dev/null 2>&1; then
  node --input-type=module - "$OUT/vectors" "$SEEDS/fuzz_sig" <<'JS'
import { readFileSync, writeFileSync } from 'node:fs';
import { join } from 'node:path';
const [dir, out] = process.argv.slice(2);
const load = (name) => JSON.parse(readFileSync(join(dir, name), 'utf8')).valid;
const hex = (h) => Buffer.from(h, 'hex');
const len16 = (n) => Buffer.from([n & 255, n >> 8]);
const ed = load('ed25519.json').slice(0, 4);
const dsa = load('mldsa65.json').slice(0, 4);
ed.forEach((v, i) => {
  writeFileSync(join(out, `b64-${i}`), Buffer.concat([Buffer.from([0]), Buffer.from(v.sigFile)]));
  writeFileSync(join(out, `ed-${i}`), Buffer.concat([Buffer.from([1]), hex(v.pk), len16(v.sigFile.length), Buffer.from(v.sigFile), hex(v.msg)]));
});
dsa.forEach((v, i) => {
  writeFileSync(join(out, `mldsa-file-${i}`), Buffer.concat([Buffer.from([2]), hex(v.pk), len16(v.sigFile.length), Buffer.from(v.sigFile), hex(v.msg)]));
  writeFileSync(join(out, `mldsa-raw-${i}`), Buffer.concat([Buffer.from([3]), hex(v.pk), hex(v.sig), hex(v.msg)]));
});
JS
fi

status=0
for target in fuzz_tar fuzz_sig; do
  corpus="$OUT/corpus/$target"
  artifacts="$OUT/artifacts/$target/"
  mkdir -p "$corpus" "$artifacts"
  log="$OUT/$target.log"
  # The tar target extracts into a folder of its own under TMPDIR.
  scratch="$PWD/$OUT/tmp"
  rm -rf "$scratch"
  mkdir -p "$scratch"
  if TMPDIR="$scratch" "$OUT/$target" -max_total_time="$SECONDS_EACH" -max_len=16384 -rss_limit_mb=2048 -timeout=25 \
      -artifact_prefix="$artifacts" -print_final_stats=1 "$corpus" "$SEEDS/$target" >"$log" 2>&1; then
    runs=$(sed -n 's/^stat::number_of_executed_units: *//p' "$log" | tail -n 1)
    echo "fuzz: $target ran ${SECONDS_EACH}s, ${runs:-?} inputs, no crash"
  else
    tail -n 40 "$log"
    echo "fuzz: $target FAILED (log $log, crashing input in $artifacts)"
    status=1
  fi
  rm -rf "$scratch"
done
exit $status
