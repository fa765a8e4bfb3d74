#!/usr/bin/env bash
# Without a display: the bundled example's mock services start, its test suite runs against them
# through velmora-cli, the summary is printed, and the mocks stop again.
# With --free-ports the mocks listen on ports the system picks and the suite runs on a copy of the
# example whose addresses point there, so a running app that holds the example's ports is no
# obstacle (the tests use this).
set -u
cli=${1:?usage: run-example.sh path/to/velmora-cli [--free-ports]}
root=$(cd "$(dirname "$0")/.." && pwd)
example="$root/examples/example.velmora.yaml"
work=$(mktemp -d)
log="$work/mock.log"
project=$example
extra=()
if [ "${2:-}" = --free-ports ]; then
  project="$work/example.velmora.yaml"
  extra=(--free-ports --moved-project "$project")
fi
"$cli" mock "$example" "${extra[@]}" >"$log" 2>&1 &
mock=$!
trap 'kill "$mock" 2>/dev/null; wait "$mock" 2>/dev/null; rm -rf "$work"' EXIT
# The mocks print one line per service once they listen (and write the moved copy after the
# last); wait for both, at most ten seconds.
for _ in $(seq 1 100); do
  [ "$(grep -c 'http://' "$log")" -ge 2 ] && [ -f "$project" ] && break
  kill -0 "$mock" 2>/dev/null || { cat "$log"; exit 2; }
  sleep 0.1
done
"$cli" run "$project"
