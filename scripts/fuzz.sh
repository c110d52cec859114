#!/bin/sh
# Builds the libFuzzer targets with clang and runs each for a bounded time.
#   scripts/fuzz.sh [seconds-per-target]   (default 60)
# Crashes and their inputs land in build-fuzz/artifacts/.
set -eu
cd "$(dirname "$0")/.."
secs="${1:-60}"
build=build-fuzz
targets="fuzz_jsonc"

cmake -S . -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo \
  -DCMAKE_CXX_COMPILER=clang++ -DVD_FUZZ=ON -DVD_BUILD_BENCH=OFF >/dev/null
ninja -C "$build" -j2 $targets

mkdir -p "$build/artifacts"
for t in $targets; do
  corpus="$build/corpus/$t"
  mkdir -p "$corpus"
  # Seed with the configuration fixtures the tests use.
  cp tests/clientconfig/fixtures/*.json "$corpus/" 2>/dev/null || true
  echo "fuzzing $t for ${secs}s"
  "$build/tests/clientconfig/$t" -max_total_time="$secs" -max_len=4096 \
    -artifact_prefix="$build/artifacts/$t-" "$corpus"
done
