#!/usr/bin/env bash
# Without a display: the bundled example's mock services start, its test suite runs against them
# through velmora-cli, the summary is printed, and the mocks stop again.
set -u
cli=${1:?usage: run-example.sh path/to/velmora-cli}
root=$(cd "$(dirname "$0")/.." && pwd)
example="$root/examples/example.velmora.yaml"
log=$(mktemp)
"$cli" mock "$example" >"$log" 2>&1 &
mock=$!
trap 'kill "$mock" 2>/dev/null; wait "$mock" 2>/dev/null; rm -f "$log"' EXIT
# The mocks print one line per service once they listen; wait for both, at most ten seconds.
for _ in $(seq 1 100); do
  [ "$(grep -c 'http://' "$log")" -ge 2 ] && break
  kill -0 "$mock" 2>/dev/null || { cat "$log"; exit 2; }
  sleep 0.1
done
"$cli" run "$example"
