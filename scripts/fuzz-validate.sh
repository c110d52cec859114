#!/usr/bin/env bash
# Builds the libFuzzer target of the validation rules with clang in a build
# folder of its own and runs it for a while (60 s by default).
#   FUZZ_SECONDS   run time in seconds (60)
#   FUZZ_BUILD_DIR build folder (build-fuzz under the source tree)
#   JOBS           parallel compile jobs (2)
# Findings (crash-*, leak-*, timeout-*) are written to the build folder and
# make the script fail.
set -euo pipefail

root=$(cd "$(dirname "$0")/.." && pwd)
dir=${FUZZ_BUILD_DIR:-$root/build-fuzz}
seconds=${FUZZ_SECONDS:-60}
jobs=${JOBS:-2}

# Every object gets coverage and sanitizer instrumentation; only the target
# itself links the fuzzer's main. -fno-sanitize=function: clang 14 cannot
# combine it with coroutines.
flags="-fsanitize=fuzzer-no-link,address,undefined -fno-sanitize=function -fno-sanitize-recover=undefined -fno-omit-frame-pointer"

cmake -S "$root" -B "$dir" -G Ninja \
  -DCMAKE_BUILD_TYPE=RelWithDebInfo \
  -DCMAKE_C_COMPILER=clang -DCMAKE_CXX_COMPILER=clang++ \
  -DCMAKE_C_FLAGS="$flags" -DCMAKE_CXX_FLAGS="$flags" \
  -DVD_FUZZ=ON -DVD_BUILD_BENCH=OFF >/dev/null
ninja -C "$dir" -j"$jobs" fuzz_validate

# The checked-in seeds are copied so that the run's discoveries stay out of
# the source tree.
corpus=$(mktemp -d)
trap 'rm -rf "$corpus"' EXIT
cp "$root"/tests/validate/fuzz_corpus/* "$corpus"/

export ASAN_OPTIONS=${ASAN_OPTIONS:-halt_on_error=1:detect_leaks=1}
export UBSAN_OPTIONS=${UBSAN_OPTIONS:-halt_on_error=1:print_stacktrace=1}
"$dir"/tests/validate/fuzz_validate \
  -max_total_time="$seconds" -max_len=8192 -timeout=10 -rss_limit_mb=2048 \
  -print_final_stats=1 -artifact_prefix="$dir/" "$corpus"
