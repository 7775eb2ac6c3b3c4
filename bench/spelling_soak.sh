#!/usr/bin/env bash
# Resident memory of the real binary over a long live-check soak: the simulated user replaces the demo
# editor's text with six new sentences, each holding a new unknown word, again and again, so that
# every check looks up and asks guesses for words never seen before. Not run in CI (it takes minutes).
#   bash bench/spelling_soak.sh [minutes] [binary] [seconds between rounds]
# Prints a sample line every 30 s (minutes, sentences checked, resident MiB), then the summary over the
# samples taken after the engine's sentence caches first filled (600 sentences): the slope (MiB a
# minute, least squares), and the growth from the first such sample to the highest (percent).
set -euo pipefail
minutes=${1:-10}
bin=$(realpath "${2:-build/norv-observer}")
pause=${3:-0.7}
dir=$(mktemp -d)
pid=
cleanup() {
  exec 3>&- 2>/dev/null || true
  [ -n "$pid" ] && kill "$pid" 2>/dev/null && wait "$pid" 2>/dev/null
  rm -rf "$dir"
}
trap cleanup EXIT
mkfifo "$dir/in" "$dir/outpipe"
NORV_OBSERVER_CONTROL="$dir/control.sock" "$bin" <"$dir/in" >"$dir/outpipe" 2>/dev/null &
pid=$!
exec 3>"$dir/in"
# The host: keeps the output and answers every readability request (nothing to mark), as a host does;
# requests left unanswered would be remembered.
while IFS= read -r line; do
  printf '%s\n' "$line" >>"$dir/out"
  sentences=$(sed -n 's/.*"event":"readability".*"sentences":\[\(.*\)\]}}$/\1/p' <<<"$line")
  [ -z "$sentences" ] && continue
  results=$(sed 's/","/","highlights":[]},{"sentence":"/g' <<<"$sentences")
  printf '{"type":"NORV_OBSERVER_LIVE_CHECK_READABILITY_RESULT","results":[{"sentence":%s,"highlights":[]}]}\n' \
    "$results" >&3
done <"$dir/outpipe" &
echo '{"type":"NORV_OBSERVER_LIVE_CHECK","enabled":true}' >&3
request() { socat - "UNIX-CONNECT:$dir/control.sock" <<<"$1" >/dev/null; }
for ((w = 0; w < 500; w++)); do [ -S "$dir/control.sock" ] && break; sleep 0.01; done

letters=abcdefghijklmnopqrstuvwxyz
word() {  # nine random letters: not in any dictionary
  local w= i
  for ((i = 0; i < 9; i++)); do w+=${letters:RANDOM % 26:1}; done
  printf '%s' "$w"
}
rss_mib() { awk '/^VmRSS:/ { printf "%.1f", $2 / 1024 }' "/proc/$pid/status"; }
# Each check asks the host for the readability of its new sentences: one line per sentence checked.
checked() { grep -o '"The report mentions' "$dir/out" | wc -l; }

start=$(date +%s)
end=$((start + minutes * 60))
next_sample=$start
samples=()
while (($(date +%s) < end)); do
  request '{"op":"select","pid":501,"location":0,"length":1000000}'
  text=
  for ((k = 0; k < 6; k++)); do text+="${text:+ }The report mentions $(word) twice."; done
  request "{\"op\":\"insert\",\"pid\":501,\"text\":\"$text\"}"
  sleep "$pause"
  now=$(date +%s)
  if ((now >= next_sample)); then
    line="$(awk -v s=$((now - start)) 'BEGIN { printf "%.1f", s / 60 }') $(checked) $(rss_mib)"
    echo "minute sentences rss_mib: $line"
    samples+=("$line")
    next_sample=$((next_sample + 30))
  fi
done
printf '%s\n' "${samples[@]}" | awk '
  $2 >= 600 {
    n++; x[n] = $1; y[n] = $3
    if (n == 1) first = $3
    if ($3 > high) high = $3
  }
  END {
    if (n < 2) { print "too few samples after the caches filled"; exit 1 }
    for (i = 1; i <= n; i++) { sx += x[i]; sy += y[i] }
    mx = sx / n; my = sy / n
    for (i = 1; i <= n; i++) { sxy += (x[i] - mx) * (y[i] - my); sxx += (x[i] - mx) ^ 2 }
    printf "after the caches filled: samples=%d first=%.1f MiB highest=%.1f MiB growth=%.1f%% slope=%.3f MiB/min\n",
      n, first, high, 100 * (high - first) / first, sxy / sxx
  }'
