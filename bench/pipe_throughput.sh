#!/usr/bin/env bash
# Time for N health-check lines through the real binary, beside its floor: build/bench/norv-answer-lines
# (bench/trivial/answer_lines.cpp), which parses each line with the same JSON library and writes an
# answer with the same keys, one write per line, as the observer does. The two run in turns, ROUNDS
# times; prints each one's median, min and max, and the ratio of the medians.
#   bash bench/pipe_throughput.sh [N] [binary] [rounds] [floor binary]
set -euo pipefail
n=${1:-100000}
bin=${2:-build/norv-observer}
rounds=${3:-5}
floor=${4:-build/bench/norv-answer-lines}
input=$(mktemp)
trap 'rm -f "$input"' EXIT
for ((i = 0; i < n; i++)); do
  printf '{"type":"NORV_OBSERVER_HEALTH_CHECK","requestId":"%d"}\n' "$i"
done > "$input"
t() { local s e; s=$(date +%s.%N); "$@" < "$input" > /dev/null 2>&1; e=$(date +%s.%N); awk -v a="$s" -v b="$e" 'BEGIN { printf "%.3f", b - a }'; }
stats() { sort -g | awk '{ v[NR] = $1 } END { printf "%s %s %s\n", (NR % 2 ? v[(NR + 1) / 2] : (v[NR / 2] + v[NR / 2 + 1]) / 2), v[1], v[NR] }'; }
for what in "$bin" "$floor"; do
  lines=$("$what" < "$input" 2>/dev/null | grep -c '"requestId"')
  [ "$lines" = "$n" ] || { echo "$what answered $lines of $n lines" >&2; exit 1; }
done
observer=() floor_times=()
for ((r = 0; r < rounds; r++)); do
  observer+=("$(t "$bin")")
  floor_times+=("$(t "$floor")")
done
read -r om omin omax < <(printf '%s\n' "${observer[@]}" | stats)
read -r fm fmin fmax < <(printf '%s\n' "${floor_times[@]}" | stats)
echo "lines=$n rounds=$rounds observer median=${om}s (min $omin, max $omax) floor median=${fm}s (min $fmin, max $fmax)" \
  "ratio=$(awk -v a="$om" -v b="$fm" 'BEGIN { printf "%.2f", (b > 0 ? a / b : 0) }')"
