#!/usr/bin/env bash
# Sets up, builds only what it runs (the observer and its screenshot tool), and starts the observer on
# the simulated desktop. It then waits silently for JSON lines on standard input; Ctrl-D ends it.
set -euo pipefail
cd "$(dirname "$0")/.."
bash scripts/setup.sh
cmake --preset release >/dev/null
cmake --build build -j4 --target norv-observer norv-screencapture
if [ -t 0 ]; then
  echo "norv-observer: waiting for JSON lines on standard input (one command per line); Ctrl-D ends it" >&2
fi
exec build/norv-observer "$@"
