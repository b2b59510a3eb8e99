#!/usr/bin/env bash
# Soak run: the reference host resolves and downloads N links in a row (default 1000) from the
# service simulator in one process - small files, one download in four with a fault (cut short,
# reset, a wrong status, a late first byte) - and reports the process's open handles, threads
# and memory before the first link and after the last, and how the calls ended.
#
#   tools/soak.sh [native|win32] [N]      default native 1000
#
# Natively it uses build/native (no sanitizer, so no quarantine holds memory); the Windows
# build runs under Wine (with Xvfb). Work folder: build/soak/<target>/. While it runs, one line
# shows the links done, the link being resolved and the time (rewritten in place on a terminal,
# every 10 s otherwise).
set -uo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
cd "$root"
target=${1:-native}
n=${2:-1000}
source tools/progress.sh

jobs=$(nproc)
cmake --preset native >/dev/null && cmake --build --preset native -j "$jobs" >/dev/null || exit 1
if [ "$target" = win32 ]; then
  cmake --preset win32 >/dev/null && cmake --build --preset win32 -j "$jobs" >/dev/null || exit 1
fi

work=$root/build/soak/$target
rm -rf "$work"
mkdir -p "$work/host/save"
scn=$work/soak.scn
{
  echo "# $n small files; one download in four meets a fault."
  for ((i = 1; i <= n; i++)); do
    echo "file s$i name=s$i.bin size=$((1000 + (i * 7919) % 30000)) seed=$i server=dl$((1 + i % 9))"
    case $((i % 16)) in
      3) echo "fault download#$i close-after 700" ;;
      7) echo "fault download#$i reset-after 900" ;;
      11) echo "fault download#$i status 503 Service Unavailable" ;;
      15) echo "fault download#$i delay 200" ;;
    esac
  done
  echo "link http://haulbay.example/files/s1"
} >"$scn"

sim=build/native/tools/simulator/qor-sim
# The simulator prints its address first and, when it ends, the list of what it served; it
# ends when this script closes its standard input. Its output goes to a file, not a pipe: a
# pipe that nobody reads any more would block it on that last list (with thousands of links
# more than a pipe holds) and the run would never end.
coproc SIM { exec "$sim" --max-seconds 7200 --log "$work/service.log" "$scn" >"$work/sim.out" 2>&1; }
first=
for ((t = 0; t < 100; t++)); do
  # A whole first line: one that has its line end.
  if [ "$(wc -l <"$work/sim.out" 2>/dev/null || echo 0)" -ge 1 ]; then
    first=$(head -n 1 "$work/sim.out")
    break
  fi
  sleep 0.1
done
port=${first##*:}
port=${port%% *}
if ! [[ $port =~ ^[0-9]+$ ]]; then
  echo "the simulator did not start: $first"
  exit 1
fi

if [ "$target" = win32 ]; then
  hostdir="Z:${work//\//\\}\\host\\"
  savedir="${hostdir}save\\"
  plugin="Z:${root//\//\\}\\build\\win32\\QOR.dll"
  run=(xvfb-run -a tools/wine-run.sh build/win32/tools/refhost/refhost.exe)
else
  hostdir=$work/host/
  savedir=${hostdir}save/
  plugin=$root/build/native/libQOR.so
  run=(build/native/tools/refhost/refhost)
fi
printf '[Proxy]\r\nUseHTTPProxy=1\r\n\r\n[HTTPProxy]\r\nAddress=127.0.0.1\r\nPort=%s\r\n\r\n[main]\r\nDefaultSaveToFolder=%s\r\n' \
  "$port" "$savedir" >"$work/host/refhost.ini"

for ((i = 1; i <= n; i++)); do echo "http://haulbay.example/files/s$i"; done >"$work/links.txt"
if [ "$target" = win32 ]; then linkfile="@Z:${work//\//\\}\\links.txt"; else linkfile="@$work/links.txt"; fi
start=$(date +%s)
"${run[@]}" --resources --wait-scale 0 --option Brackwyn.AutoConfig=0 "$plugin" "$hostdir" resolve "$linkfile" >"$work/refhost.out" 2>"$work/refhost.err" &
host_pid=$!
# The host prints "link: ..." when a link call has returned.
progress_start
while kill -0 "$host_pid" 2>/dev/null; do
  done_links=$(grep -ac '^link: ' "$work/refhost.out" 2>/dev/null)
  elapsed=$(progress_elapsed)
  left=""
  if [ "${done_links:-0}" -gt 0 ] && [ "$done_links" -lt "$n" ]; then
    left=", about $(progress_clock $((elapsed * (n - done_links) / done_links))) left"
  fi
  now=""
  [ "${done_links:-0}" -lt "$n" ] && now=", resolving s$((done_links + 1))"
  progress "soak ($target): ${done_links:-0} of $n links$now, $(progress_clock "$elapsed") elapsed$left"
  sleep 1
done
wait "$host_pid"
rc=$?
progress_end
end=$(date +%s)
exec {SIM[1]}>&-
wait "$SIM_PID" 2>/dev/null

echo "soak ($target): $n links in $((end - start)) s, reference host exit $rc"
grep '^resources' "$work/refhost.err"
echo "answers:"
grep -a '^\[answer\]' "$work/refhost.out" | sed 's/^\[answer\] //' | grep -v '|1036' | sort | uniq -c | sort -rn
complete=0
for ((i = 1; i <= n; i++)); do
  [ -f "$work/host/save/s$i.bin" ] && complete=$((complete + 1))
done
echo "files in the save folder: $complete"
[ "$rc" -eq 0 ]
