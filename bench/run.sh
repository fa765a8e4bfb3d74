#!/usr/bin/env bash
# Runs every benchmark program of the build folder given as $1; each prints its ratios.
set -euo pipefail
build=${1:-build-bench}
shopt -s nullglob
for program in "$build"/bench/velmora_*_bench; do
  echo "== $(basename "$program")"
  "$program"
done
for script in "$(dirname "$0")"/*_bench.sh; do
  echo "== $(basename "$script")"
  bash "$script" "$build"
done
