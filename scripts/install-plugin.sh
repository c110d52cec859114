#!/usr/bin/env bash
# Builds the Figma plugin from source and installs it into
# ~/.vellumdock/vellumdock-plugin (the folder `vellumdock upgrade` installs
# released plugins into). Then, once, in the Figma desktop app: Plugins →
# Development → Import plugin from manifest… and pick the manifest.json there.
set -euo pipefail
cd "$(dirname "$0")/.."
source scripts/lib/release-build.sh
bash scripts/deps.sh --plugin >&2
release_build vellumdock-install-plugin plugin
cmake --build "$vd_release_dir" --target install-plugin
