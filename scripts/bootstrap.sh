#!/usr/bin/env bash
# Installs what building, running and testing Velmora needs: `bootstrap.sh run` only what the app
# needs to build and start, `bootstrap.sh` (or `test`) also every test and benchmark peer.
# Idempotent: only missing Debian packages are installed, in one `apt-get` call (after one
# `apt-get update`), and `npm ci` runs only where a package-lock.json changed since the last install.
set -euo pipefail
cd "$(dirname "$0")/.."
profile=${1:-test}

packages=(
  # build (the test programs' libraries too: one configuration serves both)
  cmake ninja-build ccache g++ pkg-config libglib2.0-dev-bin libgtest-dev libgmock-dev
  # XML signatures of WS-Security (exclusive canonicalisation, RSA-SHA256)
  libxmlsec1-dev
  # host: window and web view
  libgtk-3-dev libwebkit2gtk-4.1-dev
  # net, core
  libcurl4-openssl-dev libssl-dev libboost-dev libxml2-dev nlohmann-json3-dev
  libyaml-cpp-dev libpcre2-dev libicu-dev libfmt-dev libcli11-dev zlib1g-dev libbrotli-dev
  # JSON Schema validation of REST responses (the contract assertion)
  libvalijson-dev
  # script worker confinement
  libseccomp-dev
  # ui
  nodejs npm
)
npm_dirs=(ui)
if [ "$profile" != run ]; then
  packages+=(
    # the sanitizer test pass and the fuzz targets (clang, libFuzzer)
    clang
    # tests and benchmarks
    libbenchmark-dev xvfb xauth webkit2gtk-driver
    locales apache2 curl openssl jq libxml2-utils nginx wrk xdotool linux-perf
    # a window manager for the e2e test that closes the window with Alt+F4
    openbox
    # verifies the WS-Security signatures the engine writes
    xmlsec1
    # the HTML run report opened in a real browser (headless, driven by chromedriver)
    chromium chromium-driver
    # the JSON Schema Test Suite the contract check's tests run
    json-schema-test-suite
    # screenshots of the real window in the e2e tests (import -window root)
    imagemagick
    # the native menu bar read through the accessibility tree on a private session bus
    dbus-daemon at-spi2-core python3-gi gir1.2-atspi-2.0
  )
  npm_dirs+=(tests/e2e tests/peers bench/peers)
fi

missing=()
for p in "${packages[@]}"; do
  dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q 'install ok installed' || missing+=("$p")
done
# node and npm may come from outside Debian; a working pair is enough.
if command -v node >/dev/null && command -v npm >/dev/null; then
  missing=("${missing[@]/#nodejs/}"); missing=("${missing[@]/#npm/}")
fi
missing=($(printf '%s\n' "${missing[@]}" | grep -v '^$' || true))

if [ ${#missing[@]} -gt 0 ]; then
  echo "bootstrap: installing ${missing[*]}"
  sudo_cmd=""; [ "$(id -u)" -ne 0 ] && sudo_cmd="sudo"
  export DEBIAN_FRONTEND=noninteractive
  $sudo_cmd apt-get update -q
  $sudo_cmd apt-get install -y -q --no-install-recommends "${missing[@]}"
fi

# A German locale: tests check that HTTP dates and numbers do not follow the process locale.
if [ "$profile" != run ] && ! locale -a 2>/dev/null | grep -qi '^de_DE\.utf-\?8$'; then
  sudo_cmd=""; [ "$(id -u)" -ne 0 ] && sudo_cmd="sudo"
  $sudo_cmd localedef -i de_DE -f UTF-8 de_DE.UTF-8
fi

# npm ci only when a lock file changed since the last install there. Peers bring no browsers.
export PLAYWRIGHT_SKIP_BROWSER_DOWNLOAD=1
for dir in "${npm_dirs[@]}"; do
  lock=$dir/package-lock.json stamp=$dir/node_modules/.velmora-lock
  [ -f "$lock" ] || continue
  if ! cmp -s "$lock" "$stamp" 2>/dev/null; then
    (cd "$dir" && npm ci --no-audit --no-fund)
    cp "$lock" "$stamp"
  fi
done
