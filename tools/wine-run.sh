#!/usr/bin/env bash
# Runs a Windows program of this build under Wine, in a prefix inside the build tree.
# ctest uses it as the emulator of the win32 build; scripts call it the same way.
set -e
here=$(cd "$(dirname "$0")/.." && pwd)
export WINEPREFIX=${WINEPREFIX:-$here/build/wineprefix}
export WINEDEBUG=${WINEDEBUG:--all}
export WINEDLLOVERRIDES=${WINEDLLOVERRIDES:-mscoree,mshtml=}
mkdir -p "$WINEPREFIX"
exec wine "$@"
