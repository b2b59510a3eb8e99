#!/usr/bin/env bash
# The main job, end to end: the reference host loads the real QOR.dll under Wine and resolves a
# page link of the service, which the simulator plays on loopback (through the host's proxy
# setting). The log shows the walk, the countdown is waited out on screen (scaled down), the
# file is downloaded into a fresh save folder with progress on the status line, and the
# download is checked against the simulator's CRC-32.
#
#   tools/demo.sh            Ctrl-C during the countdown or the download stops the job.
#
# Every run gets its own folder build/demo/run-<timestamp>-<pid> (build.log: the build's and the
# Wine prefix's output; host.log: everything the reference host printed); nothing of an earlier
# run is reused, and only the last five run folders are kept. The demo's Wine prefix is its own,
# build/wineprefix-demo (with a desktop window of its own), so its Wine server can be ended as
# soon as the job is over.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
cd "$root"

# The set-up script, whether or not its run bit survived the checkout.
bash tools/bootstrap.sh

# The last four earlier runs stay beside this one; older ones go.
if [ -d build/demo ]; then
  find build/demo -maxdepth 1 -name 'run-*' -type d | sort | head -n -4 | while IFS= read -r old; do
    rm -rf "$old"
  done
fi
run=$root/build/demo/run-$(date +%Y%m%d-%H%M%S)-$$
mkdir -p "$run"
buildlog=$run/build.log
hostlog=$run/host.log
export WINEPREFIX=$root/build/wineprefix-demo
# A step whose output goes to the build log; on failure the log's tail and its path are shown.
step() {  # what, command...
  local what=$1
  shift
  if ! "$@" >>"$buildlog" 2>&1; then
    echo "$what failed; the last lines of $buildlog:"
    tail -n 25 "$buildlog" | sed 's/^/   /'
    echo "the whole log: $buildlog"
    exit 1
  fi
}
echo "== Building (native: the service simulator; win32: QOR.dll and the reference host; log $buildlog)"
step "configuring the native build" cmake --preset native
step "building the simulator" cmake --build build/native --target qor-sim
step "configuring the Windows build" cmake --preset win32
step "building QOR.dll and the reference host" cmake --build build/win32 --target QOR refhost
if [ ! -f "$WINEPREFIX/system.reg" ]; then
  echo "   first run: creating the Wine prefix build/wineprefix-demo (takes a few seconds)"
  step "creating the Wine prefix" tools/wine-run.sh wineboot -i
fi
# Wine's windows inside one desktop window of its own: on a bare X server (no window manager)
# Wine otherwise waits 2 s for a manager that never answers each time it hides the tray's
# window, which held up the host's exit by 2 s.
if ! grep -q '^"Desktop"="Default"' "$WINEPREFIX/user.reg" 2>/dev/null; then
  step "setting the prefix's desktop" tools/wine-run.sh reg add 'HKCU\Software\Wine\Explorer' /v Desktop /d Default /f
  step "setting the prefix's desktop" tools/wine-run.sh reg add 'HKCU\Software\Wine\Explorer\Desktops' /v Default /d 1024x768 /f
  wineserver -w
fi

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

# An X server of our own for the host's windows, in a session of its own as well, so that a
# Ctrl-C reaches only the host.
setsid Xvfb -displayfd 3 -nolisten tcp -screen 0 1024x768x24 3>"$run/display" 2>"$run/xvfb.err" &
xvfb_pid=$!
stop_all() { kill "$xvfb_pid" 2>/dev/null || true; stop_sim; }
trap stop_all EXIT
for _ in $(seq 100); do [ -s "$run/display" ] && break; sleep 0.1; done
[ -s "$run/display" ] || { echo "Xvfb did not start:"; cat "$run/xvfb.err"; exit 1; }
export DISPLAY=:$(head -n 1 "$run/display")

echo "== Reference host with build/win32/QOR.dll under Wine, host folder $host"
echo "   resolving $link (countdown shown at 5x speed; Ctrl-C stops the job)"
echo "   [log], [status], [answer], [message], [option] are the plugin's calls of the host. The"
echo "   plugin runs in debug mode, so the log shows each request and reply header; requests are"
echo "   shown as they went through the host's proxy. AutoConfig is off: the reference host is no"
echo "   Fetchwell that the plugin could restart. Everything the host printed, with the requests as"
echo "   the plugin built them first and the lines the plugin writes on its own console (the loaded"
echo "   modules, a reply's header), is in $hostlog"
# The host's output goes to a file (Wine's own terminal console is slow enough to hold up a
# download); on a terminal the status and countdown lines then overwrite each other here. The
# filter ignores Ctrl-C, so that the host can still report how the job ended.
explain() {  # line
  local line=$1
  printf '%s\n' "$line"
  case $line in
    "[answer] %done%")
      echo "         (%done%: the plugin downloaded the file itself and the transfer ended well; nothing is left for the host)" ;;
    "returned: "*)
      case ${line#returned: } in
        0) echo "         (0: what the call gives after the plugin's own download, and when a wait is stopped)" ;;
        2) echo "         (2: a request of the first link's version check failed)" ;;
        *) echo "         (the host's answer to the plugin's last call of it, or 1 when the service announced another client version)" ;;
      esac ;;
  esac
}
show() {
  trap '' INT
  local tty=0 line shown=0 hiding=0 console=0 last=-1 held=""
  [ -t 1 ] && tty=1
  while IFS= read -r line; do
    line=${line%$'\r'}
    # A request as the plugin built it comes again right after, as sent through the proxy.
    case $line in
      "[log] GET /"* | "[log] POST /"* | "[log] HEAD /"*) hiding=1; continue ;;
      "[log] "*) hiding=0 ;;
      " "*) [ $hiding = 1 ] && continue ;;
      "["*"] "* | "" | "+--"* | "| "* | "link: "* | "returned: "* | "New value"*) hiding=0 ;;
      *) console=$((console + 1)); continue ;;  # the plugin's own console: in host.log only
    esac
    if [ $tty = 1 ]; then
      case $line in
        "[status] "* | "[wait] "*" s left")
          [[ $line == "[wait] "* ]] && line+=" (Ctrl-C stops)"
          printf '\r\033[K%s' "$line"
          shown=1
          continue ;;
      esac
      [ $shown = 1 ] && printf '\n'
      shown=0
      explain "$line"
      continue
    fi
    # Not a terminal: the countdown every 10 s, at most one status line a second (the last one
    # before each other line is kept), so that a log of the run stays readable.
    case $line in
      "[wait] "*" s left")
        local left=${line#\[wait\] }
        left=${left%% *}
        [ -n "$held" ] && [ "$held" != wait ] && printf '%s\n' "$held"
        # The first line of a countdown, then the whole tens.
        if [ "$held" != wait ] || [ $((left % 10)) = 0 ]; then printf '%s\n' "$line"; fi
        held=wait
        continue ;;
      "[status] "*)
        if [ "$SECONDS" != "$last" ]; then
          printf '%s\n' "$line"
          last=$SECONDS held=""
        else
          held=$line
        fi
        continue ;;
    esac
    [ -n "$held" ] && [ "$held" != wait ] && printf '%s\n' "$held"
    held=""
    explain "$line"
  done
  [ $shown = 1 ] && printf '\n'
  [ -n "$held" ] && [ "$held" != wait ] && printf '%s\n' "$held"
  [ $console -gt 0 ] && echo "($console lines of the plugin's own console: in $hostlog)"
  return 0
}
# The host turns a Ctrl-C into a stop of the job, the way Fetchwell's stop button does; this
# script carries on to the result either way.
trap 'stopped=1' INT
stopped=0
set +e
# The host writes into host.log, and the screen follows that file until the host has ended:
# Wine's helper processes (the desktop, the services) inherit the host's output and live on a
# while, so a pipe from the host would stay open, and the screen wait, until they end too.
: >"$hostlog"
sleep 86400 &
host_running=$!
tail -n +1 -s 0.1 --pid="$host_running" -f "$hostlog" | show &
reader=$!
tools/wine-run.sh build/win32/tools/refhost/refhost.exe --debug --wait-scale 0.2 --option Brackwyn.AutoConfig=0 --value 300 \
  build/win32/QOR.dll "$hostWin" about options resolve "$link" </dev/null >>"$hostlog" 2>&1
rc=$?
kill "$host_running" 2>/dev/null
wait "$reader"
# The job is over: the rest of this prefix's Wine processes end now, not when the Wine server
# would let them go, and before their X server does.
wineserver -k 2>/dev/null
set -e
trap - INT
[ "$stopped" = 1 ] && echo "(stopped with Ctrl-C)"

file=$save/$name
echo "== Result"
if [ ! -f "$file" ]; then
  if [ "$stopped" = 1 ]; then
    echo "the job was stopped before the download began; nothing was saved"
  else
    echo "no file arrived in $save (reference host exit status $rc)"
  fi
  echo "the host's output: $hostlog; the requests the service got: $run/service.log"
  exit 1
fi
got=$(build/native/tools/simulator/qor-sim --crc32 "$file")
have=$(stat -c %s "$file")
if [ "$got" = "$crc" ] && [ "$have" = "$size" ]; then
  echo "downloaded $file"
  echo "  $have bytes, CRC-32 $got (zlib's, computed by the simulator): the same as the service's file"
  echo "this run's files: $run (host.log, service.log, build.log);"
  echo "  build/demo keeps the last five runs (rm -rf build/demo removes them all)"
elif [ "$stopped" = 1 ]; then
  echo "the job was stopped during the download: $file holds $have of $size bytes"
  echo "  (tools/demo.sh starts a fresh run in a new folder each time)"
  exit 1
else
  echo "the download differs: $file has $have of $size bytes, CRC-32 $got (service: $crc)"
  exit 1
fi
