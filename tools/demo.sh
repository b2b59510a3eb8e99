#!/usr/bin/env bash
# The main job on the bundled defaults: the reference host loads the real QOR.dll under Wine,
# runs PlgInit, shows the about text and the options form.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
cd "$root"
tools/bootstrap.sh
cmake --preset win32 >/dev/null
cmake --build --preset win32 >/dev/null
hostdir=$root/build/demo/host
mkdir -p "$hostdir"
tools/wine-run.sh wineboot -i >/dev/null 2>&1 || true
echo "Reference host with build/win32/QOR.dll (host folder $hostdir):"
tools/wine-run.sh build/win32/tools/refhost/refhost.exe --value 300 \
  build/win32/QOR.dll "Z:${hostdir//\//\\}" about options </dev/null
