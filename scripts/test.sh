#!/usr/bin/env bash
# Installs what is needed, builds everything with AddressSanitizer and
# UndefinedBehaviorSanitizer and runs the whole test suite under them: unit
# and process tests, and the tests against real outside software (MCP SDK
# client, MCP Inspector, jsonc-parser, smol-toml, Chromium); then the fuzz
# targets for a bounded time. Between the two, README.md's commands run as
# written in a temporary home (scripts/readme-check.sh; it builds
# build/release, as the README's install does).
#   FUZZ_SECONDS  seconds per fuzz target (60; 0 skips fuzzing)
# The Figma plugin (plugin/) is type-checked, linted and unit-tested first.
set -euo pipefail
cd "$(dirname "$0")/.."
JOBS=${JOBS:-$(nproc)}
step() { printf '\n=== %s (%s)\n' "$1" "$(date +%T)"; }

step "packages"
bash scripts/deps.sh --test
(cd tests/e2e && npm ci --no-audit --no-fund)
(cd plugin && npm ci --no-audit --no-fund)

# The plugin first: type-check, lint, build and unit tests take seconds, and
# its contract and end-to-end tests run with the rest below (CTest).
step "plugin (type-check, lint, unit tests)"
(cd plugin && npm run --silent typecheck && npm run --silent lint && npm test)

# One build serves both purposes: everything is compiled with AddressSanitizer
# and UndefinedBehaviorSanitizer, so every test (unit, process, end to end)
# also runs under them.
step "build (ASan + UBSan)"
cmake -S . -B build/test -G Ninja -DCMAKE_BUILD_TYPE=Debug -DVD_SANITIZE=ON
cmake --build build/test -j "$JOBS"

step "tests"
export ASAN_OPTIONS=detect_leaks=1:halt_on_error=1
export UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1
ctest --test-dir build/test --output-on-failure -j "$JOBS" --timeout 900

step "README walk-through (install, setup, Inspector)"
bash scripts/readme-check.sh

if [ "${FUZZ_SECONDS:-60}" != 0 ]; then
  step "fuzzing"
  JOBS="$JOBS" bash scripts/fuzz.sh
fi
step "done"
