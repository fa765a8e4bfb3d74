#!/usr/bin/env bash
# Where set-up time goes: clones the checkout's HEAD into a temporary folder and times each phase
# of `make run` and `make test` there with the compiler cache off, as on a new machine.
# Packages already installed cost nothing here: the install phase counts only what is missing.
#   scripts/measure-setup.sh [run|test|both]   (default both; JOBS=N to choose the parallelism)
set -uo pipefail
which=${1:-both}
src=$(cd "$(dirname "$0")/.." && pwd)
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
export CCACHE_DISABLE=1
report=()

# phase NAME COMMAND...: runs it in the clone, logs to $work/NAME.log, records the seconds.
phase() {
  local name=$1; shift
  local start=$SECONDS
  if ! (cd "$work/velmora" && "$@") >"$work/$name.log" 2>&1; then
    echo "measure-setup: $name failed; its log ends:" >&2
    tail -30 "$work/$name.log" >&2
    exit 1
  fi
  report+=("$(printf '%-28s %5d s' "$name" $((SECONDS - start)))")
  echo "${report[-1]}"
}

fresh_clone() {
  rm -rf "$work/velmora"
  git clone -q "$src" "$work/velmora"
}

if [ "$which" != test ]; then
  fresh_clone
  total=$SECONDS
  phase "run: install" make bootstrap-run
  phase "run: configure" make configure-run
  phase "run: compile" make build-app
  phase "run: headless example" env -u DISPLAY -u WAYLAND_DISPLAY make run
  report+=("$(printf '%-28s %5d s' "make run in all" $((SECONDS - total)))")
  echo "${report[-1]}"
fi

if [ "$which" != run ]; then
  fresh_clone
  total=$SECONDS
  phase "test: install" make bootstrap
  phase "test: configure" make configure
  phase "test: compile app" make build-e2e
  phase "test: compile sanitizer" make build-asan
  phase "test: C++ tests and fuzz" make test-cpp
  phase "test: UI tests" make test-ui
  phase "test: end-to-end tests" make test-e2e
  report+=("$(printf '%-28s %5d s' "make test in all" $((SECONDS - total)))")
  echo "${report[-1]}"
fi

echo
echo "Set-up time by phase ($(nproc) cores, compiler cache off):"
printf '  %s\n' "${report[@]}"
