#!/usr/bin/env bash
# Installs what is needed, builds vellumdock and serves MCP on standard input
# and output (extra arguments are passed on, e.g. --port 21999).
set -euo pipefail
cd "$(dirname "$0")/.."
bash scripts/deps.sh >&2
cmake -S . -B build/release -G Ninja -DCMAKE_BUILD_TYPE=Release -DVD_BUILD_TESTS=OFF -DVD_BUILD_BENCH=OFF >&2
cmake --build build/release --target vellumdock >&2
exec build/release/vellumdock "$@"
