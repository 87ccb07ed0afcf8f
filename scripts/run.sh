#!/usr/bin/env bash
# Sets up, builds, installs Morvanel for this user and starts it.
set -euo pipefail
cd "$(dirname "$0")/.."
bash scripts/setup.sh
bash scripts/build.sh
# Started from outside its install folder, the launcher installs itself,
# makes the desktop entries and starts the installed copy.
exec build/launcher/morvanel
