#!/usr/bin/env bash
# The bundled example's suite passes against its own mock services while the example's ports
# 18471 and 18472 are taken, as when the app runs the example at the same time: here a second
# `velmora-cli mock` of the example holds them (or whatever holds them already).
set -u
cli=${1:?usage: example_suite.sh path/to/velmora-cli}
root=$(cd "$(dirname "$0")/.." && pwd)
"$cli" mock "$root/examples/example.velmora.yaml" >/dev/null 2>&1 &
holder=$!
trap 'kill "$holder" 2>/dev/null; wait "$holder" 2>/dev/null' EXIT
taken() { (exec 3<>"/dev/tcp/127.0.0.1/$1") 2>/dev/null; }
for _ in $(seq 1 100); do
  taken 18471 && taken 18472 && break
  sleep 0.1
done
taken 18471 && taken 18472 || { echo "the example's ports 18471 and 18472 could not be taken"; exit 2; }
"$root/scripts/run-example.sh" "$cli" --free-ports
