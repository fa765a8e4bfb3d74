#!/usr/bin/env bash
# Runs every fuzz target of the build folder $1 for $2 seconds each, $3 at a time (default 1),
# starting from its seeds in fuzz/corpus/<what>/, except those whose <what> matches the regular
# expression $4; new inputs go to a temporary folder, crashes to fuzz/crashes/.
set -uo pipefail
build=${1:-build-fuzz}
seconds=${2:-60}
parallel=${3:-1}
skip=${4:-}
here=$(cd "$(dirname "$0")" && pwd)
mkdir -p "$here/crashes"
logs=$(mktemp -d)
trap 'rm -rf "$logs"' EXIT
shopt -s nullglob

# One target; its report lands in $logs/<what>.log and a failure leaves $logs/<what>.failed.
fuzz_one() {
  local program=$1 name work
  name=$(basename "$program"); name=${name#velmora_}; name=${name%_fuzz}
  work=$(mktemp -d)
  local seeds=()
  [ -d "$here/corpus/$name" ] && seeds=("$here/corpus/$name")
  if "$program" -max_total_time="$seconds" -timeout=10 -rss_limit_mb=2048 \
      -artifact_prefix="$here/crashes/$name-" "$work" "${seeds[@]}" >"$logs/$name.log" 2>&1; then
    echo "== $name (${seconds}s): $(grep -E '^Done|#[0-9]+.*DONE' "$logs/$name.log" | tail -1)"
  else
    echo "== $name (${seconds}s): FAILED"
    tail -30 "$logs/$name.log"
    touch "$logs/$name.failed"
  fi
  rm -rf "$work"
}

for program in "$build"/fuzz/velmora_*_fuzz; do
  name=$(basename "$program"); name=${name#velmora_}; name=${name%_fuzz}
  if [ -n "$skip" ] && [[ $name =~ ^($skip)$ ]]; then echo "== $name: left out here"; continue; fi
  while [ "$(jobs -rp | wc -l)" -ge "$parallel" ]; do wait -n; done
  fuzz_one "$program" &
done
wait
! compgen -G "$logs/*.failed" >/dev/null
