#!/usr/bin/env bash
# Resident memory of the real binary against keystrokes alone. The simulated user types two letters
# and a space into the demo editor and deletes them again (six keystrokes, each a key down and up
# through the control channel's `key` op), so the document keeps its length and only the count of
# keystrokes grows. A batch's keys go as fast as the channel takes them, then the run pauses (seconds,
# default 0). The live check stays off unless the fifth argument is `live`: a batch then leaves a
# cancelled idle check per keystroke queued until it falls due (2 s), so pause 2 s or more.
#   bash bench/keystroke_soak.sh [keystrokes per batch] [batches] [binary] [pause] [live]
# Prints the resident memory after each batch, then the slope over the batches after the first
# (least squares, kB per 1,000 keystrokes) and the growth from the first batch to the last.
set -euo pipefail
per=${1:-6000}
batches=${2:-10}
bin=$(realpath "${3:-build/norv-observer}")
pause=${4:-0}
live=${5:-}
dir=$(mktemp -d)
pid=
cleanup() {
  exec 3>&- 2>/dev/null || true
  if [ -n "$pid" ]; then kill "$pid" 2>/dev/null || true; wait "$pid" 2>/dev/null || true; fi
  rm -rf "$dir"
}
trap cleanup EXIT
mkfifo "$dir/in"
NORV_OBSERVER_CONTROL="$dir/control.sock" "$bin" <"$dir/in" >/dev/null 2>&1 &
pid=$!
exec 3>"$dir/in"
for ((w = 0; w < 500; w++)); do [ -S "$dir/control.sock" ] && break; sleep 0.01; done
request() { socat -t 30 - "UNIX-CONNECT:$dir/control.sock" <"$1" >"$dir/answers"; }
[ "$live" = live ] && echo '{"type":"NORV_OBSERVER_LIVE_CHECK","enabled":true}' >&3
printf '{"op":"select","pid":501,"location":0,"length":0}\n' >"$dir/caret"
request "$dir/caret"
for ((i = 0; i < per / 6; i++)); do
  printf '{"op":"key","code":0}\n{"op":"key","code":11}\n{"op":"key","code":49}\n'
  printf '{"op":"key","code":51}\n{"op":"key","code":51}\n{"op":"key","code":51}\n'
done >"$dir/keys"
keys=$(($(wc -l <"$dir/keys")))
kib() { awk '/^VmRSS:/ { print $2 }' "/proc/$pid/status"; }
samples=()
for ((b = 1; b <= batches; b++)); do
  request "$dir/keys"
  sleep "$pause"
  if grep -qv '"ok":true' "$dir/answers"; then echo "a key op failed: $(grep -v '"ok":true' "$dir/answers" | head -1)" >&2; exit 1; fi
  samples+=("$((b * keys)) $(kib)")
  echo "keystrokes=$((b * keys)) rss_kib=${samples[-1]#* }"
done
printf '%s\n' "${samples[@]}" | awk '
  NR > 1 { n++; x[n] = $1 / 1000; y[n] = $2 }
  NR == 1 { first = $2 }
  { last = $2 }
  END {
    if (n < 2) { print "too few batches"; exit 1 }
    for (i = 1; i <= n; i++) { sx += x[i]; sy += y[i] }
    mx = sx / n; my = sy / n
    for (i = 1; i <= n; i++) { sxy += (x[i] - mx) * (y[i] - my); sxx += (x[i] - mx) ^ 2 }
    printf "slope=%.1f kB per 1000 keystrokes (after the first batch), first=%d KiB last=%d KiB\n", sxy / sxx * 1.024, first, last
  }'
