#!/usr/bin/env bash
# Builds the launcher that the update tests run (test/http/update.test.js)
# into build-update/: the update host and both download prefixes on loopback,
# and the test keys of test/support/update-channel.js. Only the executable.
set -euo pipefail
cd "$(dirname "$0")/.."
mapfile -t settings < <(node test/support/update-channel.js)
cmake -S . -B build-update -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DMORVANEL_TESTS=OFF "${settings[@]}" >/dev/null
cmake --build build-update --target morvanel
