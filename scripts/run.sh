#!/usr/bin/env bash
# Sets up, builds only what it runs (the observer and its screenshot tool), and starts the observer on
# the simulated desktop. It then waits silently for JSON lines on standard input; Ctrl-D ends it.
# Standard output carries the observer's JSON lines alone: whatever the set-up and the build say goes
# to standard error.
set -euo pipefail
# Relative paths in the settings name files of the caller's folder, not of the project's.
for setting in NORV_OBSERVER_DESKTOP NORV_OBSERVER_CONTROL; do
  value=${!setting:-}
  if [ -n "$value" ] && [ "${value#/}" = "$value" ]; then
    export "$setting=$PWD/$value"
  fi
done
cd "$(dirname "$0")/.."
bash scripts/setup.sh >&2
cmake --preset release >/dev/null
cmake --build build -j4 --target norv-observer norv-screencapture >&2
if [ -t 0 ]; then
  echo "norv-observer: waiting for JSON lines on standard input (one command per line); Ctrl-D ends it" >&2
fi
exec build/norv-observer "$@"
