#!/usr/bin/env bash
# Builds the Figma plugin from source and installs it into
# ~/.vellumdock/vellumdock-plugin (the folder `vellumdock upgrade` installs
# released plugins into). Then, once, in the Figma desktop app: Plugins →
# Development → Import plugin from manifest… and pick the manifest.json there.
set -euo pipefail
cd "$(dirname "$0")/.."
bash scripts/deps.sh --plugin >&2
cmake -S . -B build/release -G Ninja -DCMAKE_BUILD_TYPE=Release -DVD_BUILD_TESTS=OFF -DVD_BUILD_BENCH=OFF >&2
cmake --build build/release --target install-plugin
