#!/usr/bin/env bash
# The main job, end to end: the reference host loads the real QOR.dll under Wine and resolves a
# page link of the service, which the simulator plays on loopback (through the host's proxy
# setting). The log shows the walk, the countdown is waited out on screen (scaled down), the
# file is downloaded into a fresh save folder with progress on the status line, and the
# download is checked against the simulator's CRC-32.
#
#   tools/demo.sh            Ctrl-C during the countdown or the download stops the job.
#
# Every run gets its own folder build/demo/run-<timestamp>; nothing of an earlier run is reused.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
export root
cd "$root"

[ -x tools/bootstrap.sh ] && tools/bootstrap.sh

echo "== Building (native: the service simulator; win32: QOR.dll and the reference host)"
cmake --preset native >/dev/null
cmake --build build/native --target qor-sim >/dev/null
cmake --preset win32 >/dev/null
cmake --build build/win32 --target QOR refhost >/dev/null
[ -f build/wineprefix/system.reg ] || tools/wine-run.sh wineboot -i >/dev/null 2>&1 || true

run=$root/build/demo/run-$(date +%Y%m%d-%H%M%S)-$$
host=$run/host
save=$host/save
mkdir -p "$save"
winpath() { local p=${1//\//\\}; printf 'Z:%s' "$p"; }
hostWin=$(winpath "$host")\\
saveWin=$(winpath "$save")\\
link=http://haulbay.example/files/demo01
scenario=tools/simulator/demo.scn

# The simulator runs in a session of its own, so a Ctrl-C meant for the job does not end it;
# it stops when this script closes its standard input (on every way out of the script).
coproc SIM { exec setsid build/native/tools/simulator/qor-sim --log "$run/service.log" --max-seconds 900 "$scenario" 2>"$run/service.err"; }
sim_in=${SIM[1]}
stop_sim() { exec {sim_in}>&- 2>/dev/null || true; wait "$SIM_PID" 2>/dev/null || true; }
trap stop_sim EXIT
read -r -t 10 listening <&"${SIM[0]}" || { echo "the simulator did not start:"; cat "$run/service.err"; exit 1; }
read -r -t 10 fileline <&"${SIM[0]}" || true
port=${listening##*:}
read -r _ _ name size _ crc <<<"$fileline"
echo "== Service simulator: ${listening#listening on } (proxy of haulbay.example and its servers)"
echo "   file $name: $size bytes, CRC-32 $crc"

# The host folder: proxy setting pointing at the simulator, the link queued with its folder.
printf '[Proxy]\r\nUseHTTPProxy=1\r\n\r\n[HTTPProxy]\r\nAddress=127.0.0.1\r\nPort=%s\r\n\r\n[main]\r\nDefaultSaveToFolder=%s\r\n' \
  "$port" "$saveWin" >"$host/refhost.ini"
printf '[links]\r\nitem0=%s\r\nitem0_SaveTo=%s\r\n' "$link" "$saveWin" >"$host/refhost.lst"

echo "== Reference host with build/win32/QOR.dll under Wine, host folder $host"
echo "   resolving $link (countdown shown at 5x speed; Ctrl-C stops the job)"
set +e
# Inside the X server's life: the host, then the end of this prefix's Wine server, so that no
# Wine process still holds the display when xvfb-run takes it down.
xvfb-run -a bash -c 'tools/wine-run.sh "$@"; rc=$?; WINEPREFIX=$root/build/wineprefix wineserver -w; exit $rc' demo \
  build/win32/tools/refhost/refhost.exe --debug --wait-scale 0.2 --option Brackwyn.AutoConfig=0 \
  build/win32/QOR.dll "$hostWin" about resolve "$link" </dev/null
rc=$?
set -e

file=$save/$name
echo "== Result"
if [ ! -f "$file" ]; then
  echo "no file arrived in $save (reference host exit status $rc)"
  echo "service log: $run/service.log"
  exit 1
fi
got=$(build/native/tools/simulator/qor-sim --crc32 "$file")
have=$(stat -c %s "$file")
if [ "$got" = "$crc" ] && [ "$have" = "$size" ]; then
  echo "downloaded $file"
  echo "  $have bytes, CRC-32 $got: the same as the service's file"
else
  echo "incomplete or different: $file has $have of $size bytes, CRC-32 $got (service: $crc)"
  echo "  (a job stopped with Ctrl-C leaves its partial file; run tools/demo.sh again for a fresh run)"
  exit 1
fi
