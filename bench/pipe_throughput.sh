#!/usr/bin/env bash
# Time for N health-check lines through the real binary, beside `cat` of the same input
# (the limit of line I/O through pipes). Usage: bench/pipe_throughput.sh [N] [binary]
set -euo pipefail
n=${1:-100000}
bin=${2:-build/norv-observer}
input=$(mktemp)
trap 'rm -f "$input"' EXIT
for ((i = 0; i < n; i++)); do
  printf '{"type":"NORV_OBSERVER_HEALTH_CHECK","requestId":"%d"}\n' "$i"
done > "$input"
t() { local s e; s=$(date +%s.%N); "$@" < "$input" > /dev/null 2>&1; e=$(date +%s.%N); awk -v a="$s" -v b="$e" 'BEGIN { printf "%.3f", b - a }'; }
observer=$(t "$bin")
cat_time=$(t cat)
lines=$("$bin" < "$input" 2>/dev/null | wc -l)
ratio=$(awk -v a="$observer" -v b="$cat_time" 'BEGIN { printf "%.1f", (b > 0 ? a / b : 0) }')
echo "lines=$n answered=$lines observer=${observer}s cat=${cat_time}s ratio=$ratio"
