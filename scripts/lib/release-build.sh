# shellcheck shell=bash
# Sourced by the scripts that build from source (run.sh, install.sh,
# install-plugin.sh): one Release build folder, build/release, without tests
# or benchmarks, so the scripts share its objects.
#   release_build <target>...   configures build/release when needed and
#                               builds the targets; progress goes to stderr.
# A compiler launcher such as ccache is taken from CMAKE_CXX_COMPILER_LAUNCHER
# in the environment (CMake reads it when it first configures the folder).

vd_root=$(cd "$(dirname "${BASH_SOURCE[0]}")/../.." && pwd)
vd_release_dir="$vd_root/build/release"

release_build() {
  cmake -S "$vd_root" -B "$vd_release_dir" -G Ninja -DCMAKE_BUILD_TYPE=Release \
    -DVD_BUILD_TESTS=OFF -DVD_BUILD_BENCH=OFF >&2
  cmake --build "$vd_release_dir" --target "$@" >&2
}
