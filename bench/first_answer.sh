#!/usr/bin/env bash
# Start-up: time to the first health-check answer of the observer against a trivial C++ program that
# reads one line and answers it, started in turns in one run. Usage: bench/first_answer.sh [ROUNDS] [build dir]
# [live-check] (the live check switched on in the first command, the health check after it)
set -euo pipefail
rounds=${1:-40}
build=${2:-build}
exec "$build/bench/bench_first_answer" "$build/norv-observer" "$build/bench/norv-answer-line" "$rounds" ${3:+"$3"}
