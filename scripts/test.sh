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

echo "== fuzzing (bounded)"
bash scripts/fuzz.sh

echo "== Windows launcher (mingw-w64 cross build, tests under wine)"
bash scripts/test-windows.sh

echo "== client and end-to-end (node --test)"
bash scripts/build-update-test.sh  # the launcher of test/http/update.test.js
# One launcher at a time: the server's port is fixed.
mapfile -t tests < <(find test -name '*.test.js' | sort)
# Every test has a time limit, so a hung browser call fails the run instead
# of stalling it.
MORVANEL_BINARY="$PWD/build/launcher/morvanel" node --test --test-concurrency=1 --test-timeout=600000 "${tests[@]}"
