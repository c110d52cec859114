#!/usr/bin/env bash
# Renders the sample screen flow to a preview page and takes PNG screenshots
# of it in the light and the dark colour scheme with headless Chromium.
#
#   scripts/preview-screenshot.sh [output-folder]   (default: preview-shots)
#
# Builds the preview_sample helper in ./build (configuring it if needed).
set -euo pipefail
cd "$(dirname "$0")/.."
out="${1:-preview-shots}"
build="${BUILD_DIR:-build}"
chromium="${CHROMIUM:-/usr/bin/chromium}"

if [ ! -f "$build/build.ninja" ]; then
  cmake -S . -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=Debug >/dev/null
fi
ninja -C "$build" -j2 preview_sample >/dev/null

mkdir -p "$out"
out="$(cd "$out" && pwd)"
page="$("$build/tests/preview/preview_sample" "$out")"
echo "page: $page"

shoot() {  # name, extra flags...
  local name="$1"; shift
  local profile
  profile="$(mktemp -d)"
  timeout 120 "$chromium" --headless --no-sandbox --disable-gpu --disable-quic --no-first-run \
    --disable-background-networking --disable-component-update --disable-sync \
    --user-data-dir="$profile" --hide-scrollbars --window-size=1280,1600 --virtual-time-budget=2000 \
    "$@" --screenshot="$out/preview-$name.png" "file://$page" >/dev/null 2>&1
  rm -rf "$profile"
  echo "screenshot: $out/preview-$name.png"
}

shoot light
shoot dark --force-dark-mode --blink-settings=preferredColorScheme=0
