#!/usr/bin/env bash
# Installs what building and testing QOR needs, from Debian's archive. Idempotent: when
# everything is present it only checks and returns within a second.
set -euo pipefail

packages=(cmake ninja-build g++ googletest g++-mingw-w64-i686 binutils-mingw-w64-i686
          wine wine32:i386 xvfb xauth nginx-light tinyproxy curl iproute2 util-linux
          clang libclang-rt-14-dev)

missing=()
for p in "${packages[@]}"; do
  dpkg-query -W -f='${Status}\n' "$p" 2>/dev/null | grep -q '^install ok installed' || missing+=("$p")
done
# The posix thread model of the cross compiler is the one that has std::thread.
command -v i686-w64-mingw32-g++-posix >/dev/null 2>&1 || missing+=(g++-mingw-w64-i686-posix)

if [ ${#missing[@]} -eq 0 ]; then
  exit 0
fi

if [ "$(id -u)" -ne 0 ]; then
  echo "bootstrap: missing packages: ${missing[*]}" >&2
  echo "bootstrap: run this script as root (or install them with apt-get) and try again" >&2
  exit 1
fi

echo "bootstrap: installing ${missing[*]}"
export DEBIAN_FRONTEND=noninteractive
if ! dpkg --print-foreign-architectures | grep -qx i386; then
  dpkg --add-architecture i386
fi
apt-get update -qq
apt-get install -y -qq --no-install-recommends "${missing[@]}" >/dev/null
# nginx and tinyproxy are started by the tests themselves, never as system services.
systemctl disable --now nginx tinyproxy >/dev/null 2>&1 || true
echo "bootstrap: done"
