#!/usr/bin/env bash
# Installs what is needed, builds everything and runs the whole test suite:
# unit and process tests, the tests against real outside software (MCP SDK
# client, MCP Inspector, jsonc-parser, smol-toml, Chromium), the unit tests
# again under AddressSanitizer + UndefinedBehaviorSanitizer, and the fuzz
# targets for a bounded time.
#   FUZZ_SECONDS  seconds per fuzz target (60; 0 skips fuzzing)
set -euo pipefail
cd "$(dirname "$0")/.."
JOBS=${JOBS:-$(nproc)}
step() { printf '\n=== %s (%s)\n' "$1" "$(date +%T)"; }

step "packages"
bash scripts/deps.sh --test
(cd tests/e2e && npm ci --no-audit --no-fund)

step "build"
cmake -S . -B build/test -G Ninja -DCMAKE_BUILD_TYPE=Release
cmake --build build/test -j "$JOBS"

step "tests"
ctest --test-dir build/test --output-on-failure -j "$JOBS" --timeout 900

step "sanitizer build"
cmake -S . -B build/asan -G Ninja -DCMAKE_BUILD_TYPE=Debug -DVD_SANITIZE=ON -DVD_BUILD_BENCH=OFF
cmake --build build/asan -j "$JOBS"

step "unit tests under ASan + UBSan"
ASAN_OPTIONS=detect_leaks=1:halt_on_error=1 UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1 \
  ctest --test-dir build/asan --output-on-failure -j "$JOBS" -L unit

if [ "${FUZZ_SECONDS:-60}" != 0 ]; then
  step "fuzzing"
  JOBS="$JOBS" bash scripts/fuzz.sh
fi
step "done"
