#!/usr/bin/env bash
# Installs what is needed, builds vellumdock and serves MCP on standard input
# and output (extra arguments are passed on, e.g. --port 21999).
set -euo pipefail
cd "$(dirname "$0")/.."
source scripts/lib/release-build.sh
bash scripts/deps.sh >&2
release_build vellumdock
exec "$vd_release_dir/vellumdock" "$@"
