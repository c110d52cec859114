#!/usr/bin/env bash
# Installs the Debian packages the build needs; --plugin adds what building
# the Figma plugin needs, --test what the tests need; --list prints them;
# --check names the missing ones and fails instead of installing (no sudo).
set -euo pipefail
SUDO=""
if [ "$(id -u)" != 0 ]; then SUDO="sudo"; fi
PKGS=(cmake ninja-build pkg-config g++ unicode-data
  libboost1.81-dev nlohmann-json3-dev libcli11-dev libfmt-dev libqpdf-dev libarchive-dev
  libcurl4-openssl-dev libssl-dev libkainjow-mustache-dev libstb-dev libtomlplusplus-dev
  libgtest-dev libgmock-dev libbenchmark-dev)
has() { for a in "$@"; do [ "$a" = "$want" ] && return 0; done; return 1; }
want=--test; if has "$@"; then TEST=1; else TEST=0; fi
want=--plugin; if has "$@"; then PLUGIN=1; else PLUGIN=0; fi
if [ "$TEST" = 1 ]; then
  PKGS+=(clang libclang-rt-14-dev qpdf poppler-utils chromium xdg-utils)
fi
# Node.js builds the Figma plugin (and runs tests); the server never needs it.
# It may come from elsewhere (e.g. NodeSource, whose package includes npm and
# conflicts with Debian's npm): install Debian's only when missing.
if [ "$TEST" = 1 ] || [ "$PLUGIN" = 1 ]; then
  if ! command -v node >/dev/null || ! command -v npm >/dev/null; then
    PKGS+=(nodejs npm)
  fi
fi
# --list: print the package names instead of installing them.
want=--list
if has "$@"; then
  printf '%s\n' "${PKGS[@]}"
  exit 0
fi
want=--check
if has "$@"; then CHECK=1; else CHECK=0; fi
# Elsewhere than on Debian the packages are the user's business.
if [ "$CHECK" = 1 ] && ! command -v dpkg-query >/dev/null; then exit 0; fi
missing=()
for p in "${PKGS[@]}"; do
  dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed" || missing+=("$p")
done
if [ "$CHECK" = 1 ]; then
  if [ ${#missing[@]} -gt 0 ]; then
    echo "missing Debian packages: ${missing[*]}" >&2
    exit 1
  fi
  exit 0
fi
if [ ${#missing[@]} -gt 0 ]; then
  $SUDO apt-get update
  DEBIAN_FRONTEND=noninteractive $SUDO apt-get install -y --no-install-recommends "${missing[@]}"
fi
