#!/usr/bin/env bash
# `velmora-cli load` of a one-step REST load test (GET, 1 KiB answer, 64 users, no delay) against
# a local nginx, beside wrk with 64 connections, autocannon with the same settings and Artillery
# running the same load test as exported by `velmora-cli load --export artillery`, in the same
# run: runs/s as ratios (aims: ≥ 0.8× wrk, ≥ 2× autocannon, ≥ 3× Artillery), CPU time per request
# of the engine and of wrk, and the engine's peak resident memory with 500 users. The engine runs
# twice per round: on its lean HTTP/1.1 path (what `velmora-cli load` uses for plain http://) and
# with every request on libcurl, so the gain shows beside the peers.
# Needs nginx and wrk; autocannon is used when bench/peers has it installed, Artillery when
# tests/peers has it (scripts/bootstrap.sh installs both).
# LOAD_BENCH_SECONDS (10) and LOAD_BENCH_ROUNDS (3) shorten or lengthen it; LOAD_BENCH_CPUS=N runs
# every client on the first N cores and nginx on the next one (a small machine on a large one).
set -euo pipefail
build=$(cd "${1:-build-bench}" && pwd)
cli=$build/src/cli/velmora-cli
here=$(cd "$(dirname "$0")" && pwd)
seconds=${LOAD_BENCH_SECONDS:-10}
rounds=${LOAD_BENCH_ROUNDS:-3}
autocannon=$here/peers/node_modules/.bin/autocannon
artillery=$here/../tests/peers/node_modules/.bin/artillery
client=() server=()
if [ -n "${LOAD_BENCH_CPUS:-}" ]; then
  client=(taskset -c "0-$((LOAD_BENCH_CPUS - 1))") server=(taskset -c "$LOAD_BENCH_CPUS")
fi

work=$(mktemp -d)
nginx_pid=
cleanup() {
  [ -n "$nginx_pid" ] && kill "$nginx_pid" 2>/dev/null && wait "$nginx_pid" 2>/dev/null || true
  rm -rf "$work"
}
trap cleanup EXIT

port=$(python3 -c 'import socket; s = socket.socket(); s.bind(("127.0.0.1", 0)); print(s.getsockname()[1])')
mkdir -p "$work/logs"
body=$(python3 -c 'print("x" * 1024, end="")')
cat > "$work/nginx.conf" <<CONF
daemon off;
worker_processes 1;
pid $work/nginx.pid;
error_log $work/logs/error.log;
events { worker_connections 1024; }
http {
  access_log off;
  keepalive_requests 1000000;
  server {
    listen 127.0.0.1:$port;
    location /kib { default_type text/plain; return 200 '$body'; }
  }
}
CONF
"${server[@]}" nginx -p "$work" -c "$work/nginx.conf" &
nginx_pid=$!
for _ in $(seq 50); do curl -sf "http://127.0.0.1:$port/kib" >/dev/null && break; sleep 0.1; done

python3 - "$work" "$port" "$seconds" <<'PY'
import json, sys, uuid
work, port, seconds = sys.argv[1], sys.argv[2], int(sys.argv[3])
ids = lambda: str(uuid.uuid4())
sid = ids()
step = {"id": sid, "name": "Get", "type": "restRequest", "serviceId": "", "resourceId": "", "method": "GET", "path": "/kib",
        "request": {"id": sid, "name": "Get", "endpoint": f"http://127.0.0.1:{port}", "params": [], "headers": [],
                    "mediaType": "text/plain", "body": "", "timeoutMs": 10000}, "assertions": []}
load = {"id": ids(), "name": "Bench", "threads": 64, "limitType": "time", "limit": seconds, "rampUpSec": 0, "delayMs": 0}
project = {"id": ids(), "name": "Bench", "properties": [], "interfaces": [], "definitions": {}, "board": [], "collections": [],
           "restServices": [], "mockServices": [], "testSuites": [{"id": ids(), "name": "Suite", "properties": [], "testCases": [
               {"id": ids(), "name": "One GET", "abortOnError": True, "properties": [], "loadTests": [load], "steps": [step]}]}]}
json.dump({"project": project}, open(f"{work}/project.json", "w"))
PY
"$cli" call project_format - < "$work/project.json" | python3 -c 'import json, sys; sys.stdout.write(json.load(sys.stdin))' > "$work/bench.velmora.yaml"

# Runs a command (its output into the file $1) and prints its CPU seconds (user + system) and
# peak resident memory in KiB.
usage() {
  python3 - "$@" <<'PY'
import resource, subprocess, sys
with open(sys.argv[1], "w") as out:
    subprocess.run(sys.argv[2:], stdout=out, stderr=subprocess.DEVNULL, check=True)
u = resource.getrusage(resource.RUSAGE_CHILDREN)
print(f"{u.ru_utime + u.ru_stime} {u.ru_maxrss}")
PY
}

# Artillery runs the load test as the export writes it (users, time limit, the request).
if [ -x "$artillery" ]; then
  "$cli" load "$work/bench.velmora.yaml" --test Bench --export artillery -o "$work/artillery" >/dev/null
fi

# The sides take turns, round by round, so load from other processes on a shared machine
# falls on all of them alike; each round gives its own ratios and the median is reported.
cores=${LOAD_BENCH_CPUS:-$(nproc)}
for round in $(seq "$rounds"); do
  usage "$work/wrk.out.$round" "${client[@]}" wrk -t 2 -c 64 -d "${seconds}s" "http://127.0.0.1:$port/kib" > "$work/wrkcpu.$round"
  awk '/Requests\/sec/ {print $2}' "$work/wrk.out.$round" > "$work/wrk.$round"
  awk '/requests in/ {print $1}' "$work/wrk.out.$round" > "$work/wrkn.$round"
  usage /dev/null "${client[@]}" "$cli" load "$work/bench.velmora.yaml" --test Bench --json "$work/stats.$round.json" > "$work/cpu.$round"
  # The same engine with every request on libcurl: what the lean HTTP/1.1 path gains.
  VELMORA_LOAD_LIBCURL=1 usage /dev/null "${client[@]}" "$cli" load "$work/bench.velmora.yaml" --test Bench \
    --json "$work/curlstats.$round.json" > "$work/curlcpu.$round"
  if [ -x "$autocannon" ]; then
    "${client[@]}" "$autocannon" -c 64 -d "$seconds" -j "http://127.0.0.1:$port/kib" 2>/dev/null |
      python3 -c 'import json, sys; print(json.load(sys.stdin)["requests"]["average"])' > "$work/ac.$round"
  fi
  if [ -x "$artillery" ]; then
    (cd "$work/artillery" && ARTILLERY_DISABLE_TELEMETRY=1 "${client[@]}" "$artillery" run --output "$work/art.$round.json" artillery.yml >/dev/null 2>&1)
  fi
done
read -r _ rss500 < <(usage /dev/null "${client[@]}" "$cli" load "$work/bench.velmora.yaml" --test Bench --users 500 --seconds 3 --json "$work/stats500.json")
python3 - "$work" "$rounds" "$rss500" "$cores" "$seconds" <<'PY'
import json, os, statistics, sys
work, rounds, rss500, cores, seconds = sys.argv[1], int(sys.argv[2]), int(sys.argv[3]), int(sys.argv[4]), sys.argv[5]
read = lambda name: open(os.path.join(work, name)).read().split()
wrk, tps, cpu, runs, ac, art, wrkcpu = [], [], [], [], [], [], []
curltps, curlper = [], []
for r in range(1, rounds + 1):
    stats = json.load(open(os.path.join(work, f"stats.{r}.json")))
    assert stats["failedRuns"] == 0, "runs failed"
    curl = json.load(open(os.path.join(work, f"curlstats.{r}.json")))
    assert curl["failedRuns"] == 0, "runs failed on libcurl"
    curltps.append(curl["tps"])
    curlper.append(float(read(f"curlcpu.{r}")[0]) / curl["runs"] * 1e6)
    wrk.append(float(read(f"wrk.{r}")[0]))
    tps.append(stats["tps"])
    runs.append(stats["runs"])
    cpu.append(float(read(f"cpu.{r}")[0]))
    wrkcpu.append(float(read(f"wrkcpu.{r}")[0]) / float(read(f"wrkn.{r}")[0]) * 1e6)
    if os.path.exists(os.path.join(work, f"ac.{r}")):
        ac.append(float(read(f"ac.{r}")[0]))
    if os.path.exists(os.path.join(work, f"art.{r}.json")):
        counters = json.load(open(os.path.join(work, f"art.{r}.json")))["aggregate"]["counters"]
        art.append(counters.get("http.requests", 0) / float(seconds))
s500 = json.load(open(os.path.join(work, "stats500.json")))
assert s500["failedRuns"] == 0, "runs failed with 500 users"
median = statistics.median
spread = lambda values: f"{min(values):.2f}–{max(values):.2f}"
pinned = "LOAD_BENCH_CPUS" in os.environ
print(f"like with like: 64 connections each; wrk on 2 threads, velmora-cli load on {min(max(os.cpu_count() or 1, 1), 4)} event loops "
      f"(one per core of the machine), autocannon on one Node.js thread, Artillery with its own local workers; "
      + (f"the clients on {cores} cores, nginx (1 worker) on another one; " if pinned else
         f"nginx (1 worker) shares the same {cores} cores; ")
      + f"{rounds} rounds of {seconds} s, taking turns")
ratios = [t / w for t, w in zip(tps, wrk)]
print(f"velmora-cli load: {median(tps):.0f} runs/s   wrk: {median(wrk):.0f} req/s   "
      f"ratio {median(ratios):.2f} (rounds {spread(ratios)}; aim ≥ 0.8)")
ratios = [c / w for c, w in zip(curltps, wrk)]
print(f"velmora-cli load with every request on libcurl (VELMORA_LOAD_LIBCURL=1): {median(curltps):.0f} runs/s   "
      f"ratio to wrk {median(ratios):.2f} (rounds {spread(ratios)}), CPU per request {median(curlper):.1f} µs "
      f"(rounds {min(curlper):.1f}–{max(curlper):.1f})")
if ac:
    ratios = [t / a for t, a in zip(tps, ac)]
    print(f"autocannon: {median(ac):.0f} req/s   ratio {median(ratios):.2f} (rounds {spread(ratios)}; aim ≥ 2)")
else:
    print("autocannon: not installed in bench/peers (skipped)")
if art:
    ratios = [t / a for t, a in zip(tps, art)]
    print(f"Artillery (the exported script): {median(art):.0f} req/s   ratio {median(ratios):.2f} (rounds {spread(ratios)}; aim ≥ 3)")
else:
    print("Artillery: not installed in tests/peers (skipped)")
per = [c / n * 1e6 for c, n in zip(cpu, runs)]
print(f"CPU per request (user + system): engine {median(per):.1f} µs (rounds {min(per):.1f}–{max(per):.1f}), "
      f"wrk {median(wrkcpu):.1f} µs (rounds {min(wrkcpu):.1f}–{max(wrkcpu):.1f})")
print(f"peak resident memory with 500 users: {rss500 / 1024:.0f} MiB ({s500['runs']} runs in 3 s)")
PY
