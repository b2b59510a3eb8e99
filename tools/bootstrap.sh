#!/usr/bin/env bash
# Installs what building and testing QOR needs, from Debian's archive. Idempotent: when
# everything is present it only checks and returns within a second.
#
# What it installs (from an empty Debian 12 machine about 480 MB to fetch, most of it Wine,
# the i386 libraries and the mingw-w64 cross compiler): the i386 architecture for 32-bit
# Wine, CMake, Ninja, GoogleTest's sources, the mingw-w64 cross compiler, Wine, Xvfb, nginx
# and tinyproxy (peers for the tests), curl, clang with its sanitizer and fuzzer runtime, the
# LLVM symbolizer (function names in sanitizer and fuzzer traces), zip (the release), zlib's
# headers (the simulator checks files with zlib's CRC-32, not the plugin's), CLI11 (the
# tools' command lines), gnuplot without X (the benchmark's chart), git (the release stamps its
# archive with the commit's time), the locales package (the restart test compiles a Russian
# locale from its sources), cppcheck and clang-tidy (the analysers of the test command),
# python3 with pefile (the check of the DLL's version resource) and nettle's headers (the
# end-to-end runner's SHA-256).
# apt's full output goes to build/bootstrap.log; the screen shows what is fetched and the
# progress.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)

packages=(cmake ninja-build g++ googletest g++-mingw-w64-i686 binutils-mingw-w64-i686
          wine wine32:i386 xvfb xauth nginx-light tinyproxy curl iproute2 util-linux
          clang libclang-rt-14-dev llvm zip zlib1g-dev libcli11-dev gnuplot-nox
          git locales cppcheck clang-tidy python3 python3-pefile nettle-dev)
# Packages whose system services the tests never use: they start their own instances.
service_packages=(nginx-light:nginx tinyproxy:tinyproxy)

installed() { dpkg-query -W -f='${Status}\n' "$1" 2>/dev/null | grep -q '^install ok installed'; }

missing=()
for p in "${packages[@]}"; do
  installed "$p" || missing+=("$p")
done
# The posix thread model of the cross compiler is the one that has std::thread.
command -v i686-w64-mingw32-g++-posix >/dev/null 2>&1 || missing+=(g++-mingw-w64-i686-posix)
need_i386=0
dpkg --print-foreign-architectures 2>/dev/null | grep -qx i386 || need_i386=1

if [ ${#missing[@]} -eq 0 ] && [ $need_i386 = 0 ]; then
  exit 0
fi

if [ "$(id -u)" -ne 0 ]; then
  echo "bootstrap: missing packages: ${missing[*]}" >&2
  [ $need_i386 = 1 ] && echo "bootstrap: and the i386 architecture (for 32-bit Wine) is not enabled in dpkg" >&2
  if command -v sudo >/dev/null 2>&1; then
    echo "bootstrap: run it as root to install them: sudo bash tools/bootstrap.sh" >&2
  else
    echo "bootstrap: run it as root to install them (su -c 'bash tools/bootstrap.sh', or log in as root)" >&2
  fi
  echo "bootstrap: (it runs dpkg --add-architecture i386, apt-get update and apt-get install)" >&2
  exit 1
fi

mkdir -p "$root/build"
log=$root/build/bootstrap.log
: >"$log"
export DEBIAN_FRONTEND=noninteractive

# Services of newly installed packages must not start during the install (a busy port 80
# would fail nginx's set-up): invoke-rc.d asks policy-rc.d, and 101 means "not now". An
# existing policy is left as it is; ours is removed again on every way out.
policy=/usr/sbin/policy-rc.d
own_policy=0
cleanup() { [ $own_policy = 1 ] && rm -f "$policy"; return 0; }
trap cleanup EXIT
if [ ! -e "$policy" ]; then
  printf '#!/bin/sh\n# Written by QOR'\''s tools/bootstrap.sh for the length of its install.\nexit 101\n' >"$policy"
  chmod 755 "$policy"
  own_policy=1
fi

if [ $need_i386 = 1 ]; then
  echo "bootstrap: enabling the i386 architecture (32-bit Wine needs it)"
  dpkg --add-architecture i386
fi
echo "bootstrap: reading the package lists (apt-get update; log: $log)"
if ! apt-get update >>"$log" 2>&1; then
  tail -n 15 "$log" >&2
  echo "bootstrap: apt-get update failed; the whole log is $log" >&2
  exit 1
fi

# Which of the service packages are new: only their services are switched off afterwards.
new_services=()
for sp in "${service_packages[@]}"; do
  installed "${sp%%:*}" || new_services+=("${sp#*:}")
done

echo "bootstrap: installing ${missing[*]}"
# What comes, before it comes: the count of packages (with what they pull in) and the
# download (less what apt's cache already holds).
count=$(apt-get install -s --no-install-recommends "${missing[@]}" 2>/dev/null | grep -c '^Inst ' || true)
fetch=$(apt-get install -qq --no-install-recommends --print-uris "${missing[@]}" 2>/dev/null |
        awk '/^\x27/ { b += $3 } END { printf "%.1f", b / 1e6 }' || true)
echo "bootstrap:   ${count:-?} packages with what they need, ${fetch:-?} MB to fetch"

# Progress from apt's status channel: one line a step of 10 %, rewritten in place on a terminal.
progress() {
  local last="" line kind pct
  while IFS=: read -r kind _ pct _; do
    case $kind in dlstatus) kind="downloading" ;; pmstatus) kind="installing" ;; *) continue ;; esac
    pct=${pct%%.*}
    line="bootstrap: $kind $((pct / 10 * 10)) %"
    [ "$line" = "$last" ] && continue
    last=$line
    if [ -t 1 ]; then printf '\r\033[K%s' "$line"; else printf '%s\n' "$line"; fi
  done
  [ -t 1 ] && [ -n "$last" ] && printf '\n'
  return 0
}
set +e
{ apt-get install -y --no-install-recommends -o APT::Status-Fd=3 "${missing[@]}" 3>&1 >>"$log" 2>&1; echo $? >"$log.rc"; } | progress
set -e
rc=$(cat "$log.rc" 2>/dev/null || echo 1)
rm -f "$log.rc"
if [ "$rc" != 0 ]; then
  tail -n 20 "$log" >&2
  echo "bootstrap: apt-get install failed (exit $rc); the whole log is $log" >&2
  exit 1
fi

# nginx and tinyproxy are started by the tests themselves, never as system services: the
# services that this run installed are switched off; ones that were there before are not touched.
if [ ${#new_services[@]} -gt 0 ] && command -v systemctl >/dev/null 2>&1; then
  systemctl disable --now "${new_services[@]}" >>"$log" 2>&1 || true
fi
echo "bootstrap: done (log: $log)"
