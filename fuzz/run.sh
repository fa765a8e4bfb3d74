#!/usr/bin/env bash
# Runs every fuzz target of the build folder $1 for $2 seconds each, starting from its seeds in
# fuzz/corpus/<what>/; new inputs go to a temporary folder, crashes to fuzz/crashes/.
set -euo pipefail
build=${1:-build-fuzz}
seconds=${2:-60}
here=$(cd "$(dirname "$0")" && pwd)
mkdir -p "$here/crashes"
shopt -s nullglob
status=0
for program in "$build"/fuzz/velmora_*_fuzz; do
  name=$(basename "$program"); name=${name#velmora_}; name=${name%_fuzz}
  work=$(mktemp -d)
  echo "== $name (${seconds}s)"
  seeds=()
  [ -d "$here/corpus/$name" ] && seeds=("$here/corpus/$name")
  if ! "$program" -max_total_time="$seconds" -timeout=10 -rss_limit_mb=2048 \
      -artifact_prefix="$here/crashes/$name-" "$work" "${seeds[@]}" 2>"$work.log"; then
    tail -30 "$work.log"
    status=1
  else
    grep -E '^Done|#[0-9]+.*DONE' "$work.log" | tail -1 || true
  fi
  rm -rf "$work" "$work.log"
done
exit $status
