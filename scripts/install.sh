#!/usr/bin/env bash
# Builds vellumdock from source (Release, build/release) and installs it for
# the current user, together with the Figma plugin:
#
#   bash scripts/install.sh [--prefix DIR] [--no-plugin]
#
#   --prefix DIR   the program goes to DIR/bin/vellumdock (default: ~/.local)
#   --no-plugin    only the program (building the plugin needs Node.js)
#
# The plugin goes to ~/.vellumdock/vellumdock-plugin (scripts/install-plugin.sh).
# Never uses sudo: missing build packages are named, with the command that
# installs them. The program is written beside the old one and renamed over
# it, so copies that are running (started by AI clients) keep their file.
set -euo pipefail

usage="usage: bash scripts/install.sh [--prefix DIR] [--no-plugin]"
fail() {
  echo "install.sh: $*" >&2
  exit 1
}

prefix="${HOME:?install.sh: HOME is not set}/.local"
plugin=1
while [ $# -gt 0 ]; do
  case "$1" in
    --prefix)
      if [ $# -lt 2 ] || [ -z "$2" ]; then fail "--prefix needs a folder ($usage)"; fi
      prefix="$2"
      shift 2
      ;;
    --prefix=*)
      prefix="${1#--prefix=}"
      [ -n "$prefix" ] || fail "--prefix needs a folder ($usage)"
      shift
      ;;
    --no-plugin)
      plugin=0
      shift
      ;;
    -h | --help)
      echo "$usage"
      exit 0
      ;;
    *) fail "unknown argument '$1' ($usage)" ;;
  esac
done
# "~/…" unexpanded (as in --prefix=~/x); a relative prefix means the folder
# the user typed it in.
# shellcheck disable=SC2088  # the literal tilde is what is matched
case "$prefix" in
  "~") prefix="$HOME" ;;
  "~/"*) prefix="$HOME/${prefix#"~/"}" ;;
esac
case "$prefix" in
  /*) ;;
  *) prefix="$(pwd)/$prefix" ;;
esac
bin="${prefix%/}/bin"

cd "$(dirname "$0")/.."
source scripts/lib/release-build.sh

deps=()
[ "$plugin" = 1 ] && deps+=(--plugin)
if [ "$(id -u)" = 0 ]; then
  bash scripts/deps.sh "${deps[@]}" >&2
elif ! bash scripts/deps.sh --check "${deps[@]}"; then
  fail "install the build packages first: bash scripts/deps.sh ${deps[*]} (it uses sudo)"
fi
if [ "$plugin" = 1 ] && { ! command -v node >/dev/null || ! command -v npm >/dev/null; }; then
  fail "building the Figma plugin needs Node.js and npm; install them, or pass --no-plugin"
fi

# Refused before a long build rather than after it.
mkdir -p "$bin" 2>/dev/null || fail "cannot create $bin (choose another --prefix)"
[ -w "$bin" ] || fail "cannot write to $bin (choose another --prefix)"
target="$bin/vellumdock"
[ ! -d "$target" ] || fail "$target is a folder; remove it or choose another --prefix"

release_build vellumdock

staged="$bin/.vellumdock.install.$$"
trap 'rm -f "$staged"' EXIT
cp "$vd_release_dir/vellumdock" "$staged" || fail "cannot copy vellumdock to $bin"
chmod 755 "$staged"
# rename(2) in one folder: a running copy keeps the old file, a new start
# finds the whole new one.
mv -f "$staged" "$target" || fail "cannot replace $target"
trap - EXIT
version="$("$target" --version)" || fail "$target does not start"
echo "Installed vellumdock $version in $target"

case ":$PATH:" in
  *":$bin:"* | *":$bin/:"*) ;;
  *) echo "note: $bin is not on PATH; add it (e.g. in ~/.profile: export PATH=\"$bin:\$PATH\") or run $target" >&2 ;;
esac

if [ "$plugin" = 1 ]; then
  bash scripts/install-plugin.sh
fi
