#!/usr/bin/env bash
# Measures Aspell's suggestion settings on the list of common English misspellings (npm package
# @cspell/dict-en-common-misspellings, CC BY-SA 4.0), which this script installs into a cache folder;
# tests and CI do not run it. Usage: bench/suggestions.sh [benchmark options], after building
# (cmake --build --preset release --target bench_suggestions).
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
build=${NORV_BUILD:-$root/build}
cache=${NORV_BENCH_CACHE:-${XDG_CACHE_HOME:-$HOME/.cache}/norv-bench}
package=@cspell/dict-en-common-misspellings
version=2.2.7

if ! command -v npm >/dev/null; then
  SUDO=""
  [ "$(id -u)" -eq 0 ] || SUDO="sudo"
  $SUDO apt-get update -qq
  DEBIAN_FRONTEND=noninteractive $SUDO apt-get install -y -qq --no-install-recommends npm
fi
mkdir -p "$cache"
dict="$cache/node_modules/$package/dict"
if [ ! -f "$dict/dict-en.json" ] || ! grep -q "\"version\": \"$version\"" "$cache/node_modules/$package/package.json"; then
  npm install --silent --no-audit --no-fund --prefix "$cache" "$package@$version"
fi

# Lines "misspelling<TAB>right[, right...]" from the suggestion entries "misspelling->right, right".
list="$cache/misspellings-$version.tsv"
node -e '
  const out = [];
  for (const file of process.argv.slice(1))
    for (const d of require(file).dictionaryDefinitions)
      for (const entry of [...(d.flagWords || []), ...(d.suggestWords || [])]) {
        const [wrong, right] = entry.split("->");
        if (wrong && right) out.push(wrong.trim() + "\t" + right.trim());
      }
  process.stdout.write(out.join("\n") + "\n");
' "$dict/dict-en.json" "$dict/dict-en-us.json" > "$list"

NORV_MISSPELLINGS="$list" "$build/bench/bench_suggestions" --benchmark_counters_tabular=true "$@"
