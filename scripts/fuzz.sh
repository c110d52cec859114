#!/usr/bin/env bash
# Builds the libFuzzer targets with clang (ASan + UBSan) in a build folder of
# their own and runs each for a bounded time:
#   fuzz_validate  arbitrary tool names and parameters to ValidateRPC, and
#                  arbitrary plugin answers to renderResponse
#   fuzz_jsonc     the JSON-with-comments parser and printer (the round trip
#                  must reproduce the input byte for byte)
#   fuzz_bridge    plugin messages (hello and pairing, preferences, progress,
#                  answers) into the bridge's reader on two connections
# Settings: FUZZ_SECONDS per target (60), FUZZ_BUILD_DIR (build/fuzz), JOBS (2).
# A finding (crash-*, leak-*, timeout-*) makes the script fail; the input is
# kept in the build folder.
set -euo pipefail

root=$(cd "$(dirname "$0")/.." && pwd)
dir=${FUZZ_BUILD_DIR:-$root/build/fuzz}
seconds=${FUZZ_SECONDS:-60}
jobs=${JOBS:-2}

# Every object gets coverage and sanitizer instrumentation; only the targets
# link the fuzzer's main. -fno-sanitize=function: clang 14 cannot combine it
# with coroutines.
flags="-fsanitize=fuzzer-no-link,address,undefined -fno-sanitize=function -fno-sanitize-recover=undefined -fno-omit-frame-pointer"

cmake -S "$root" -B "$dir" -G Ninja \
  -DCMAKE_BUILD_TYPE=RelWithDebInfo \
  -DCMAKE_C_COMPILER=clang -DCMAKE_CXX_COMPILER=clang++ \
  -DCMAKE_C_FLAGS="$flags" -DCMAKE_CXX_FLAGS="$flags" \
  -DVD_FUZZ=ON -DVD_BUILD_BENCH=OFF >/dev/null
ninja -C "$dir" -j"$jobs" fuzz_validate fuzz_jsonc fuzz_bridge

export ASAN_OPTIONS=${ASAN_OPTIONS:-halt_on_error=1:detect_leaks=1}
export UBSAN_OPTIONS=${UBSAN_OPTIONS:-halt_on_error=1:print_stacktrace=1}

run() {
  local target=$1 binary=$2 seeds=$3 maxlen=$4
  # Seeds are copied so that a run's discoveries stay out of the source tree.
  local corpus
  corpus=$(mktemp -d)
  cp $seeds "$corpus"/ 2>/dev/null || true
  echo "fuzzing $target for ${seconds}s"
  "$binary" -max_total_time="$seconds" -max_len="$maxlen" -timeout=10 -rss_limit_mb=2048 \
    -print_final_stats=1 -artifact_prefix="$dir/$target-" "$corpus"
  rm -rf "$corpus"
}

run fuzz_validate "$dir/tests/validate/fuzz_validate" "$root/tests/validate/fuzz_corpus/*" 8192
run fuzz_jsonc "$dir/tests/clientconfig/fuzz_jsonc" "$root/tests/clientconfig/fixtures/*.json" 4096
run fuzz_bridge "$dir/tests/bridge/fuzz_bridge" "$root/tests/bridge/fuzz_corpus/*" 8192
