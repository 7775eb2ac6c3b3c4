#!/usr/bin/env bash
# Sets up, builds and starts the observer on the simulated desktop.
set -euo pipefail
cd "$(dirname "$0")/.."
bash scripts/setup.sh
cmake --preset release >/dev/null
cmake --build --preset release
exec build/norv-observer "$@"
