#!/usr/bin/env bash
# `velmora-cli run` of one test case of 1,000 steps: 500 REST request steps (a JSONPath assertion
# each), each followed by a transfer of the response's id into a case property (a case run
# executes at most 1,000 steps), against a local nginx;
# beside it newman running the equivalent Postman collection (a test and a variable set per
# request) on the same server. Wall times, best of 3, as a ratio (aim: ≤ 0.33), and the engine's
# own time per step beyond the requests (aim: under 100 µs).
# Needs nginx, node and npm (newman is installed into bench/peers on first use).
set -euo pipefail
build=$(cd "${1:-build-bench}" && pwd)
cli=$build/src/cli/velmora-cli
here=$(cd "$(dirname "$0")" && pwd)
peers=$here/peers
steps=500
[ -x "$peers/node_modules/.bin/newman" ] || npm ci --prefix "$peers" --no-audit --no-fund --silent
newman=$peers/node_modules/.bin/newman

work=$(mktemp -d)
nginx_pid=
cleanup() {
  [ -n "$nginx_pid" ] && kill "$nginx_pid" 2>/dev/null && wait "$nginx_pid" 2>/dev/null || true
  rm -rf "$work"
}
trap cleanup EXIT

port=$(python3 -c 'import socket; s = socket.socket(); s.bind(("127.0.0.1", 0)); print(s.getsockname()[1])')
mkdir -p "$work/logs"
cat > "$work/nginx.conf" <<CONF
daemon off;
worker_processes 1;
pid $work/nginx.pid;
error_log $work/logs/error.log;
events { worker_connections 256; }
http {
  access_log off;
  server {
    listen 127.0.0.1:$port;
    location /item { default_type application/json; return 200 '{"id": 42, "name": "item"}'; }
  }
}
CONF
nginx -p "$work" -c "$work/nginx.conf" &
nginx_pid=$!
for _ in $(seq 50); do curl -sf "http://127.0.0.1:$port/item" >/dev/null && break; sleep 0.1; done

python3 - "$work" "$port" "$steps" <<'PY'
import json, sys, uuid
work, port, n = sys.argv[1], sys.argv[2], int(sys.argv[3])
ids = lambda: str(uuid.uuid4())
steps, items = [], []
for i in range(n):
    sid = ids()
    steps.append({"id": sid, "name": f"Item {i}", "type": "restRequest", "serviceId": "", "resourceId": "", "method": "GET",
                  "path": "/item", "request": {"id": sid, "name": f"Item {i}", "endpoint": f"http://127.0.0.1:{port}", "params": [],
                  "headers": [], "mediaType": "application/json", "body": "", "timeoutMs": 10000},
                  "assertions": [{"type": "jsonPath", "name": "id", "path": "$.id", "expected": "42"}]})
    steps.append({"id": ids(), "name": f"Keep {i}", "type": "transfer", "transfers": [
        {"name": "id", "source": {"step": f"Item {i}", "property": "Response", "path": "$.id"},
         "target": {"step": "#TestCase#", "property": "last", "path": ""},
         "setNullOnMissingSource": False, "ignoreEmpty": False, "transferToAll": False}]})
    items.append({"name": f"Item {i}", "request": {"method": "GET", "url": f"http://127.0.0.1:{port}/item"},
                  "event": [{"listen": "test", "script": {"type": "text/javascript", "exec": [
                      "const body = pm.response.json();",
                      "pm.test('id', () => pm.expect(body.id).to.eql(42));",
                      "pm.collectionVariables.set('last', String(body.id));"]}}]})
project = {"id": ids(), "name": "Bench", "properties": [], "interfaces": [], "definitions": {}, "board": [], "collections": [],
           "restServices": [], "mockServices": [], "testSuites": [{"id": ids(), "name": "Suite", "properties": [], "testCases": [
               {"id": ids(), "name": "Thousand steps", "abortOnError": True, "properties": [], "loadTests": [], "steps": steps}]}]}
json.dump({"project": project}, open(f"{work}/project.json", "w"))
json.dump({"info": {"name": "Bench", "schema": "https://schema.getpostman.com/json/collection/v2.1.0/collection.json"},
           "item": items, "variable": [{"key": "last", "value": ""}]}, open(f"{work}/collection.json", "w"))
PY
"$cli" call project_format - < "$work/project.json" | python3 -c 'import json, sys; sys.stdout.write(json.load(sys.stdin))' > "$work/bench.velmora.yaml"

# Best of three wall times in seconds; the command must succeed.
best() {
  local best_time=
  for _ in 1 2 3; do
    local start end
    start=$(date +%s.%N)
    "$@" >/dev/null 2>&1
    end=$(date +%s.%N)
    best_time=$(python3 -c "t = $end - $start; b = '$best_time'; print(t if not b or t < float(b) else b)")
  done
  echo "$best_time"
}

velmora=$(best "$cli" run "$work/bench.velmora.yaml" --json "$work/report.json")
peer=$(best "$newman" run "$work/collection.json" --reporters cli --bail)
python3 - "$velmora" "$peer" "$work/report.json" "$steps" <<'PY'
import json, sys
velmora, peer, report, n = float(sys.argv[1]), float(sys.argv[2]), sys.argv[3], int(sys.argv[4])
case = json.load(open(report))["suites"][0]["cases"][0]
assert case["status"] == "passed", case["status"]
responses = sum(s["exchange"]["response"]["timeMs"] for s in case["steps"] if s.get("exchange", {}).get("response"))
overhead_us = (case["timeMs"] - responses) * 1000 / (2 * n)
print(f"velmora-cli run: {velmora:.2f} s   newman run: {peer:.2f} s   ratio {velmora / peer:.3f} (aim ≤ 0.33)")
print(f"engine time per step beyond the requests: {overhead_us:.0f} µs over {2 * n} steps (aim < 100 µs; "
      f"responses measured in whole ms, so this is an upper bound)")
PY
