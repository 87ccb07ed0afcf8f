#!/usr/bin/env bash
# Sets up, builds and runs every test.
set -euo pipefail
cd "$(dirname "$0")/.."
bash scripts/setup.sh
bash scripts/build.sh

echo "== eslint"
npx eslint .

echo "== launcher (GoogleTest)"
ctest --test-dir build --output-on-failure

if [[ -x scripts/fuzz.sh ]]; then
  echo "== fuzzing (bounded)"
  bash scripts/fuzz.sh
fi

echo "== client and end-to-end (node --test)"
# One launcher at a time: the server's port is fixed.
mapfile -t tests < <(find test -name '*.test.js' | sort)
MORVANEL_BINARY="$PWD/build/launcher/morvanel" node --test --test-concurrency=1 "${tests[@]}"
