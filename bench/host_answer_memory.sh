#!/usr/bin/env bash
# What one very large host answer costs the real binary. Each round starts the observer on the demo
# desktop, empties the editor, switches the live check on with suggestions, types a sentence and
# answers its "suggest" request with one suggestion answer of ENTRIES entries (about BYTES bytes in
# all, each entry a distinct span and replacement with a long reason). It reports, per round and as
# median, min and max over the rounds:
#   peak_ratio  growth of the peak resident memory while the answer is read and shown (the peak is
#               reset just before it is sent), over the answer's size in bytes;
#   bands/items the bands drawn and the items marked afterwards (control op `state`);
#   handle_ms   from the start of sending the answer to the answer of a health check sent behind it;
#   idle_ratio  CPU time used over IDLE seconds once the answer is shown, over the same before it (in
#               clock ticks; a quiet process uses 0 or 1 in either, counted as 1).
#   bash bench/host_answer_memory.sh [rounds] [binary] [entries] [bytes] [idle seconds]
set -euo pipefail
rounds=${1:-5}
bin=$(realpath "${2:-build/norv-observer}")
entries=${3:-100000}
bytes=${4:-50000000}
idle=${5:-5}
dir=$(mktemp -d)
pid=

stop() {
  exec 3>&- 2>/dev/null || true
  if [ -n "$pid" ]; then kill "$pid" 2>/dev/null || true; wait "$pid" 2>/dev/null || true; fi
  pid=
}
trap 'stop; rm -rf "$dir"' EXIT
request() { socat -t 30 - "UNIX-CONNECT:$dir/control.sock" <<<"$1"; }
ticks() { awk '{ print $14 + $15 }' "/proc/$pid/stat"; }
kib() { awk -v k="$1:" '$1 == k { print $2 }' "/proc/$pid/status"; }
wait_for() {  # pattern in the output, within 20 s
  for ((w = 0; w < 400; w++)); do grep -q -- "$1" "$dir/out" && return 0; sleep 0.05; done
  echo "timed out waiting for $1" >&2
  return 1
}
stats() { sort -g | awk '{ v[NR] = $1 } END { printf "median=%s min=%s max=%s", v[int((NR + 1) / 2)], v[1], v[NR] }'; }

sentence='We will meat the team tomorrow.'
peaks=() idles=() handles=()
for ((r = 1; r <= rounds; r++)); do
  rm -f "$dir/in" "$dir/out" "$dir/control.sock"
  mkfifo "$dir/in"
  : >"$dir/out"
  NORV_OBSERVER_CONTROL="$dir/control.sock" "$bin" <"$dir/in" >>"$dir/out" 2>/dev/null &
  pid=$!
  exec 3>"$dir/in"
  for ((w = 0; w < 500; w++)); do [ -S "$dir/control.sock" ] && break; sleep 0.01; done
  request '{"op":"select","pid":501,"location":0,"length":1000000}' >/dev/null
  request '{"op":"key","code":51}' >/dev/null
  echo '{"type":"NORV_OBSERVER_LIVE_CHECK","enabled":true,"suggestions":true}' >&3
  request '{"op":"wait","seconds":1}' >/dev/null
  request "{\"op\":\"type\",\"text\":\"$sentence\"}" >/dev/null
  wait_for '"event":"suggest"'
  id=$(grep -o '"event":"suggest","requestId":"[^"]*"' "$dir/out" | head -1 | sed 's/.*"requestId":"//; s/"$//')
  sleep 1
  t0=$(ticks)
  sleep "$idle"
  before=$(($(ticks) - t0))

  # The answer: ENTRIES suggestions over the sentence's spans, padded by their reasons to BYTES.
  awk -v n="$entries" -v total="$bytes" -v id="$id" -v s="$sentence" 'BEGIN {
    pad = int(total / n) - 90; if (pad < 1) pad = 1
    reason = sprintf("%*s", pad, ""); gsub(/ /, "x", reason)
    printf "{\"type\":\"NORV_OBSERVER_LIVE_CHECK_SUGGEST_RESULT\",\"requestId\":\"%s\",\"results\":[{\"sentence\":\"%s\",\"suggestions\":[", id, s
    for (i = 0; i < n; i++) {
      start = i % 28
      printf "%s{\"start\":%d,\"end\":%d,\"replacement\":\"r%d\",\"reason\":\"%s\"}", (i ? "," : ""), start, start + 3, i, reason
    }
    printf "]}]}\n"
  }' >"$dir/answer"
  size=$(stat -c %s "$dir/answer")
  rss0=$(kib VmRSS)
  echo 5 >"/proc/$pid/clear_refs"
  sent=$(date +%s%N)
  cat "$dir/answer" >&3
  # Handled in order: the health check's answer comes once the answer has been taken and laid out.
  echo "{\"type\":\"NORV_OBSERVER_HEALTH_CHECK\",\"requestId\":\"after-$r\"}" >&3
  wait_for "\"requestId\":\"after-$r\""
  handled=$((($(date +%s%N) - sent) / 1000000))
  sleep 1
  hwm=$(kib VmHWM)
  rss1=$(kib VmRSS)
  t0=$(ticks)
  sleep "$idle"
  after=$(($(ticks) - t0))
  state=$(request '{"op":"state"}')
  bands=$( (grep -o '"strike":' <<<"$state" || true) | wc -l)
  items=$( (grep -o '"items":\[[^]]*\]' <<<"$state" || true) | head -1 | (grep -o '"[a-z]*:[0-9]*:[^"]*"' || true) | wc -l)
  peak=$(awk -v g="$((hwm - rss0))" -v b="$size" 'BEGIN { printf "%.3f", g * 1024 / b }')
  idler=$(awk -v a="$after" -v b="$before" 'BEGIN { printf "%.2f", (a > 0 ? a : 1) / (b > 0 ? b : 1) }')
  echo "round $r: answer_bytes=$size rss_before_kib=$rss0 peak_kib=$hwm rss_after_kib=$rss1 peak_ratio=$peak handle_ms=$handled bands=$bands items=$items" \
    "cpu_ticks_before=$before cpu_ticks_after=$after idle_ratio=$idler"
  peaks+=("$peak") idles+=("$idler") handles+=("$handled")
  stop
done
echo "peak_ratio: $(printf '%s\n' "${peaks[@]}" | stats)"
echo "handle_ms: $(printf '%s\n' "${handles[@]}" | stats)"
echo "idle_ratio: $(printf '%s\n' "${idles[@]}" | stats)"
