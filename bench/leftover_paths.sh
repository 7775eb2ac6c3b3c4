#!/usr/bin/env bash
# What runs of the observer leave behind, and how fast they end. Runs in a private mount namespace
# (needs root) with its own /tmp, so that nothing else on the machine is counted.
#   bash bench/leftover_paths.sh [binary] [starts] [signalled runs] [closed-output runs]
# 1. plain starts with the input closed at once: entries left in TMPDIR and in /tmp;
# 2. runs stopped by SIGTERM while forced fallback captures run: entries left, and the time from the
#    signal to the end (ms: median, min, max);
# 3. runs whose reader of standard output goes away: the time from the answer that meets the closed
#    pipe to the end (ms: median, min, max; 10000 means it did not end within 10 s).
set -euo pipefail
bin=$(realpath "${1:-build/norv-observer}")
exec unshare -m bash -s "$bin" "${2:-100}" "${3:-20}" "${4:-10}" <<'INNER'
set -euo pipefail
bin=$1 starts=$2 signalled=$3 closed=$4
mount -t tmpfs none /tmp
export TMPDIR=/tmp/private-tmpdir
mkdir -p "$TMPDIR"
count() { find "$1" -mindepth 1 -maxdepth 1 ! -name private-tmpdir | wc -l; }
now_ms() { echo $(( $(date +%s%N) / 1000000 )); }
stats() { sort -n | awk '{ v[NR] = $1 } END { printf "median=%s min=%s max=%s", v[int((NR + 1) / 2)], v[1], v[NR] }'; }

for ((i = 0; i < starts; i++)); do
  "$bin" </dev/null >/dev/null 2>&1 || true
done
echo "plain starts=$starts left_in_TMPDIR=$(count "$TMPDIR") left_in_/tmp=$(count /tmp)"

capture='{"type":"NORV_OBSERVER_CAPTURE","requestId":"r","region":{"x":0,"y":0,"width":400,"height":100}}'
latencies=()
for ((i = 0; i < signalled; i++)); do
  NORV_OBSERVER_FORCE_CAPTURE_FALLBACK=1 "$bin" >/dev/null 2>&1 \
    < <(for ((k = 0; k < 20; k++)); do echo "$capture"; done; sleep 30) &
  pid=$!
  # Stopped while the screenshot tool's folders exist.
  for ((w = 0; w < 2000; w++)); do compgen -G "$TMPDIR/norv-capture-*" >/dev/null && break; sleep 0.01; done
  t0=$(now_ms)
  kill -TERM "$pid" 2>/dev/null || true
  wait "$pid" 2>/dev/null || true
  latencies+=($(( $(now_ms) - t0 )))
done
echo "signalled runs=$signalled left_in_TMPDIR=$(count "$TMPDIR") left_in_/tmp=$(count /tmp)" \
  "signal_to_end_ms: $(printf '%s\n' "${latencies[@]}" | stats)"

health='{"type":"NORV_OBSERVER_HEALTH_CHECK","requestId":"h"}'
latencies=()
for ((i = 0; i < closed; i++)); do
  rm -f /tmp/sent
  "$bin" 2>/dev/null > >(head -c 1 >/dev/null) \
    < <(echo "$health"; sleep 3; now_ms >/tmp/sent; echo "$health"; sleep 30) &
  pid=$!
  end=$(( $(now_ms) + 13500 ))
  while kill -0 "$pid" 2>/dev/null && (( $(now_ms) < end )); do sleep 0.01; done
  if kill -0 "$pid" 2>/dev/null; then
    latencies+=(10000)
    kill -KILL "$pid"
  else
    latencies+=($(( $(now_ms) - $(cat /tmp/sent) )))
  fi
  wait "$pid" 2>/dev/null || true
done
echo "closed-output runs=$closed end_after_failed_write_ms: $(printf '%s\n' "${latencies[@]}" | stats)"
INNER
