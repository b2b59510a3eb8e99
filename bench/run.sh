#!/usr/bin/env bash
# The benchmark of the plugin's own paths, natively and under Wine, against curl in the same run:
#   - downloads of 16 MiB and 1 GiB through PlgGetDirectLink (the reference host, the whole link
#     walk against the service simulator, the file from a loopback nginx that fronts the
#     simulator as the host's HTTP proxy), and curl fetching the same file from the same nginx;
#   - slow downloads, at 100 KB/s and at 1 MB/s from the simulator itself: processor time and
#     context switches per second of download, against curl fetching the same file the same way;
#     once for a file that takes six seconds (its display moves by a percent every 60 ms), and
#     once for the first six seconds of a file a hundred times larger, then stopped (the steady
#     cost of a long slow download);
#   - the link walk alone (the link handed back to the host, waits at 0) against curl making
#     the same six requests in sequence through the same simulator; the same walk with a host
#     link list of 100,000 items that names the link last; and the host-file look-ups of one
#     link against such a list without the walk;
#   - the stop: from ProgStatus answering 0 to the end of PlgGetDirectLink, while data flows
#     and while the server stalls;
#   - the longest gap between two message-pump runs of the calling thread during a download
#     under Wine with the host's windows present, also with the long link list;
#   - peak memory for 1 MiB and 1 GiB downloads;
#   - the Wine server's requests per GiB of download (counted in a traced run at the end);
#   - the machine's limits in the same run: dd into the page cache and curl to /dev/null, and
#     the walk's six requests made by a plain client (bench/plain_client.cpp).
# It builds what it needs, starts its own servers on free loopback ports and prints one table,
# which it also writes to build/bench/results.txt with a chart beside it (results.svg). Where it
# is shows on one updating line on a terminal, otherwise as a line every few seconds.
#   bench/run.sh    (QOR_BENCH_RUNS=3, QOR_BENCH_SIZE=1073741824, QOR_BENCH_ITEMS=100000 by default;
#                    QOR_BENCH_LOOKUP_ROUNDS=3 look-ups of each kind in the host-file rows)
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
runs=${QOR_BENCH_RUNS:-3}
big=${QOR_BENCH_SIZE:-1073741824}
items=${QOR_BENCH_ITEMS:-100000}
lookup_rounds=${QOR_BENCH_LOOKUP_ROUNDS:-3}
mid=16777216
one=1048576
# The slow downloads last about six seconds each: long enough that a client's start-up is small
# beside what the download itself costs.
slow_rate=100000
slow_size=600000
fast_rate=1000000
fast_size=6000000
# The long slow downloads: a hundred times the size, stopped after this long.
long_factor=100
long_ms=6000
# QOR_BENCH_UI_ONLY=1: only the message-pump run, with its record on standard error.
[ -n "${QOR_BENCH_UI_ONLY:-}" ] && runs=0
# QOR_BENCH_ONLY=CASE,CASE...: only those cases (walk walk-bare walk-list get-one get-mid get-big slow100
# slow1m long100 long1m stop-flow stop-stall page hostfile idle ui ui-list requests); the table
# shows 0 for the rest. For quick comparisons while working; a full run is the one to quote.
only=${QOR_BENCH_ONLY:-}
wanted() { [ -z "$only" ] || [[ ",$only," == *",$1,"* ]]; }
cores=$(nproc)
load_start=$(cut -d' ' -f1-3 /proc/loadavg)
out_dir=$root/build/bench

# Busy processor time of the whole machine, in clock ticks, and seconds since boot: with the
# benchmark's own share taken off at the end, what is left is the other work during the run.
machine_busy() { awk '/^cpu / { print $2 + $3 + $4 + $7 + $8 + $9; exit }' /proc/stat; }
uptime_s() { cut -d' ' -f1 /proc/uptime; }
busy_start=$(machine_busy)
time_start=$(uptime_s)

[ -x "$root/tools/bootstrap.sh" ] && "$root/tools/bootstrap.sh" >/dev/null

work=$(mktemp -d "${TMPDIR:-/tmp}/qor-bench.XXXXXX")
pids=()
wineserver_pid=
xvfb_pid=
ticker_pid=
export WINEPREFIX=$root/build/bench-wineprefix
export WINEDEBUG=-all
export WINEDLLOVERRIDES=mscoree,mshtml=
cleanup() {
  if [ -n "$ticker_pid" ]; then
    kill "$ticker_pid" 2>/dev/null || true
    wait "$ticker_pid" 2>/dev/null || true
    [ -t 2 ] && printf '\r\033[K' >&2
  fi
  for p in "${pids[@]}"; do kill "$p" 2>/dev/null && wait "$p" 2>/dev/null; done
  if [ -n "$wineserver_pid" ]; then
    wineserver -k 2>/dev/null || true
    wait "$wineserver_pid" 2>/dev/null || true
  fi
  [ -n "$xvfb_pid" ] && kill "$xvfb_pid" 2>/dev/null && wait "$xvfb_pid" 2>/dev/null
  [ -n "${QOR_BENCH_KEEP:-}" ] || rm -rf "$work"
}
trap cleanup EXIT

# Where the run is. Each step has a weight, roughly its seconds; the total is estimated from the
# time the finished steps took against their weights.
progress=$work/progress
steps_total=0
weight_total=0
weight_done=0
step_no=0
step_weight() {  # step_weight CASE TARGET -> tenths of a second, roughly
  local w
  case $1 in
    build) w=300 ;;
    servers) w=60 ;;
    get-big) w=$((10 + big / 35000000)) ;;
    get-mid) w=15 ;;
    slow100 | slow1m | long100 | long1m) w=70 ;;
    stop-flow | stop-stall) w=25 ;;
    walk-list) w=25 ;;
    hostfile) w=40 ;;
    page) w=20 ;;
    ui) w=$((30 + big / 35000000)) ;;
    ui-list) w=40 ;;
    requests) w=$((60 + big / 10000000)) ;;
    *) w=8 ;;
  esac
  [ "$2" = wine ] && w=$((w + 5))
  echo "$w"
}
plan_step() {  # the build and the servers come with every selection
  case $1 in build | servers) ;; *) wanted "$1" || return 0 ;; esac
  steps_total=$((steps_total + 1)); weight_total=$((weight_total + $(step_weight "$@")))
}
begin_step() {  # begin_step CASE TARGET TEXT
  step_no=$((step_no + 1))
  printf '%s|%s|%s|%s|%s|%s\n' "$weight_done" "$weight_total" "$step_no" "$steps_total" "$(uptime_s)" "$3" >"$progress.new"
  mv "$progress.new" "$progress"
  weight_done=$((weight_done + $(step_weight "$1" "$2")))
}
clock() { awk -v s="$1" 'BEGIN { s = int(s + 0.5); printf "%d:%02d", s / 60, s % 60 }'; }
ticker() {
  local tty=0 every=5
  [ -t 2 ] && tty=1 every=1
  while sleep "$every"; do
    [ -f "$progress" ] || continue
    local done_w total_w step total began text now line
    IFS='|' read -r done_w total_w step total began text <"$progress" || continue
    now=$(uptime_s)
    line="bench: $(clock "$(awk -v a="$now" -v b="$time_start" 'BEGIN { print a - b }')")"
    if [ "$done_w" -gt 0 ]; then
      line="$line of about $(clock "$(awk -v b="$began" -v t0="$time_start" -v d="$done_w" -v t="$total_w" \
        'BEGIN { print (b - t0) / d * t }')")"
    fi
    line="$line, step $step of $total: $text"
    if [ $tty = 1 ]; then printf '\r\033[K%s' "${line:0:$(( $(tput cols 2>/dev/null || echo 100) - 1 ))}" >&2
    else echo "$line" >&2; fi
  done
}

# The plan, so that the total is known from the start.
plan_step build native
plan_step servers native
for i in $(seq "$runs"); do
  for t in native wine; do
    for c in walk walk-bare walk-list get-one get-mid get-big slow100 slow1m long100 long1m stop-flow stop-stall page hostfile; do
      [ "$c" = walk-bare ] && [ "$t" = native ] && continue  # windows exist under Wine only
      plan_step "$c" "$t"
    done
  done
  for c in walk idle get-one get-mid get-big slow100 slow1m long100 long1m; do plan_step "$c" curl; done
  wanted get-big && plan_step limits curl
done
plan_step ui wine
plan_step ui-list wine
plan_step requests wine
ticker &
ticker_pid=$!

begin_step build native "building the native Release tree and the Windows build"
cmake -S "$root" -B "$root/build/bench-native" -G Ninja -DCMAKE_BUILD_TYPE=Release >/dev/null
cmake --build "$root/build/bench-native" -j8 \
  --target QOR refhost qor-sim qor_bench_transfer qor_bench_hostfile qor_bench_usage qor_bench_plain >/dev/null
(cd "$root" && cmake --preset win32 >/dev/null &&
  cmake --build build/win32 -j8 --target QOR refhost qor_bench_transfer qor_bench_hostfile qor_bench_plain >/dev/null)
native_engine=$root/build/bench-native/bench/qor_bench_transfer
wine_engine=$root/build/win32/bench/qor_bench_transfer.exe
native_hostfile=$root/build/bench-native/bench/qor_bench_hostfile
wine_hostfile=$root/build/win32/bench/qor_bench_hostfile.exe
native_plain=$root/build/bench-native/bench/qor_bench_plain
wine_plain=$root/build/win32/bench/qor_bench_plain.exe
usage=$root/build/bench-native/bench/qor_bench_usage
native_host=$root/build/bench-native/tools/refhost/refhost
native_plugin=$root/build/bench-native/libQOR.so
sim=$root/build/bench-native/tools/simulator/qor-sim
wine_host=$root/build/win32/tools/refhost/refhost.exe
wine_plugin=$root/build/win32/QOR.dll
[ -x "$native_host" ] && [ -f "$native_plugin" ] && [ -x "$sim" ] && [ -f "$wine_host" ] && [ -f "$wine_plugin" ] &&
  [ -x "$usage" ] && [ -x "$native_hostfile" ] && [ -f "$wine_hostfile" ] && [ -x "$native_plain" ] &&
  [ -f "$wine_plain" ] ||
  { echo "build outputs missing" >&2; exit 1; }

begin_step servers native "starting the simulators, nginx, Xvfb and the Wine server"
chmod 755 "$work"   # nginx's workers run as an unprivileged user
mkdir -p "$work/www/f/big" "$work/www/f/mid" "$work/www/f/one" "$work/tmp"
chmod -R 755 "$work/www"
truncate -s "$big" "$work/www/f/big/big.bin"
truncate -s "$mid" "$work/www/f/mid/mid.bin"
truncate -s "$one" "$work/www/f/one/one.bin"
head -c 2048 /dev/urandom | base64 >"$work/www/small.html"

# The service: one simulator for the walk, one whose download trickles, one whose download
# stalls, and one for each slow rate (curl fetches from those without the walk's cookies).
cat >"$work/walk.scn" <<SCN
file big name=big.bin size=$big
file mid name=mid.bin size=$mid
file one name=one.bin size=$one
countdown 1
SCN
cp "$work/walk.scn" "$work/flow.scn"
echo "throttle download 4000000" >>"$work/flow.scn"
cp "$work/walk.scn" "$work/stall.scn"
echo "fault download stall-after 200000" >>"$work/stall.scn"
printf 'file s100 name=s100.bin size=%s\nfile l100 name=l100.bin size=%s\ncountdown 1\nstrict off\nthrottle download %s\n' \
  "$slow_size" "$((slow_size * long_factor))" "$slow_rate" >"$work/slow100.scn"
printf 'file s1m name=s1m.bin size=%s\nfile l1m name=l1m.bin size=%s\ncountdown 1\nstrict off\nthrottle download %s\n' \
  "$fast_size" "$((fast_size * long_factor))" "$fast_rate" >"$work/slow1m.scn"
start_sim() {  # start_sim NAME: sets port_NAME
  local name=$1
  "$sim" --max-seconds 7200 "$work/$name.scn" >"$work/sim-$name.out" 2>&1 </dev/null &
  pids+=($!)
  # It names its port once it has made its files' checksums: seconds for a large file.
  for _ in $(seq 1200); do
    grep -q '^listening on' "$work/sim-$name.out" 2>/dev/null && break
    sleep 0.05
  done
  local p
  p=$(sed -n 's/^listening on [0-9.]*:\([0-9]*\).*/\1/p' "$work/sim-$name.out" | head -1)
  [ -n "$p" ] || { echo "simulator $name did not start" >&2; cat "$work/sim-$name.out" >&2; exit 1; }
  printf -v "port_$name" %s "$p"
}
start_sim walk
start_sim flow
start_sim stall
start_sim slow100
start_sim slow1m
# One write of the large file's size through the page cache before anything is timed, for the
# same reason: no client's first run pays for memory the machine has never used.
dd if=/dev/zero of="$work/warm.bin" bs=1M count=$(((big + 1048575) / 1048576)) status=none
rm -f "$work/warm.bin"

# nginx on a free loopback port: the files under /f/ from disk, everything else from the
# simulator; the plugin takes it for the host's HTTP proxy.
for attempt in 1 2 3 4 5 6 7 8; do
  port_nginx=$((20000 + RANDOM % 40000))
  cat >"$work/nginx.conf" <<CONF
worker_processes 1;
daemon off;
pid $work/nginx.pid;
error_log $work/error.log;
events { worker_connections 64; }
http {
  access_log off;
  client_body_temp_path $work/tmp; proxy_temp_path $work/tmp; fastcgi_temp_path $work/tmp;
  uwsgi_temp_path $work/tmp; scgi_temp_path $work/tmp;
  sendfile on;
  keepalive_timeout 5;
  server {
    listen 127.0.0.1:$port_nginx;
    root $work/www;
    location /f/ { }
    location = /small.html { }
    location / { proxy_pass http://127.0.0.1:$port_walk; proxy_set_header Host \$host; }
  }
}
CONF
  nginx -c "$work/nginx.conf" -p "$work" >/dev/null 2>&1 &
  nginx_pid=$!
  up=
  for _ in $(seq 50); do
    kill -0 "$nginx_pid" 2>/dev/null || break
    if curl -sf -o /dev/null "http://127.0.0.1:$port_nginx/f/one/one.bin"; then up=1; break; fi
    sleep 0.1
  done
  if [ -n "$up" ]; then pids+=("$nginx_pid"); break; fi
  kill "$nginx_pid" 2>/dev/null; wait "$nginx_pid" 2>/dev/null || true
  nginx_pid=
done
[ -n "${nginx_pid:-}" ] || { echo "nginx did not start" >&2; exit 1; }

# An X server for the host's windows of the Windows build.
for n in $(seq 90 140); do
  { [ -e "/tmp/.X11-unix/X$n" ] || [ -e "/tmp/.X$n-lock" ]; } && continue
  Xvfb ":$n" -screen 0 1024x768x24 -nolisten tcp >/dev/null 2>&1 &
  xvfb_pid=$!
  for _ in $(seq 50); do [ -e "/tmp/.X11-unix/X$n" ] && break; sleep 0.1; done
  if kill -0 "$xvfb_pid" 2>/dev/null; then export DISPLAY=":$n"; break; fi
  xvfb_pid=
done
[ -n "$xvfb_pid" ] || { echo "Xvfb did not start" >&2; exit 1; }

# One Wine server of its own for the whole run, so that its start is not measured and its CPU
# time and context switches can be read.
start_wineserver() {  # start_wineserver [TRACEFILE]: its standard error goes there
  wineserver -k 2>/dev/null || true
  [ -n "$wineserver_pid" ] && { wait "$wineserver_pid" 2>/dev/null || true; }
  wineserver -f -p >/dev/null 2>"${1:-/dev/null}" &
  wineserver_pid=$!
  sleep 0.5
  wine cmd /c exit >/dev/null 2>&1 || true   # warm the prefix up
}
[ -d "$WINEPREFIX" ] || wineboot -i >/dev/null 2>&1
start_wineserver

ticks=$(getconf CLK_TCK)
server_cpu() { awk -v t="$ticks" '{ sub(/.*\) /, ""); printf "%.3f", ($12 + $13) / t }' "/proc/$wineserver_pid/stat"; }
switches_of() {  # switches_of PID: context switches of all its threads so far
  cat /proc/"$1"/task/*/status 2>/dev/null |
    awk '/^(voluntary|nonvoluntary)_ctxt_switches:/ { s += $2 } END { print s + 0 }'
}

# The host folder as the plugin sees it.
seen_folder() {  # seen_folder TARGET
  local dir="$work/host-$1"
  if [ "$1" = wine ]; then echo "Z:$(echo "$dir" | tr / '\\')\\"; else echo "$dir/"; fi
}
# A host link list of $items items whose last one is the link of file ID, every item saved into
# the host's save folder, with a description and the time it was added.
make_list() {  # make_list TARGET ID FILE
  save="$(seen_folder "$1")save\\" link="http://haulbay.example/files/$2" awk -v n="$items" 'BEGIN {
    printf "[links]\r\n"
    for (i = 0; i < n; i++) {
      l = i == n - 1 ? ENVIRON["link"] : sprintf("http://haulbay.example/files/f%d", 1000000 + i)
      printf "item%d=%s\r\nitem%d_SaveTo=%s\r\n", i, l, i, ENVIRON["save"]
      printf "item%d_Desc=queued for the benchmark\\nsecond line\r\nitem%d_Added=24.12.2026 13:45:10\r\n", i, i
    }
  }' >"$3"
}
make_list native one "$work/list-native-one.lst"
make_list wine one "$work/list-wine-one.lst"
make_list wine mid "$work/list-wine-mid.lst"

# A fresh host folder: the proxy setting, the save folder, what to do with the link; the link
# list is one item, or with HOST_LIST set that file; HOST_DESCRIPTIONS=1 asks for the link's
# description file.
host_folder() {  # host_folder TARGET PROXYPORT DOWITHLINK ID -> prints the folder as the plugin sees it
  local target=$1 proxy=$2 dowith=$3 id=$4 dir="$work/host-$1"
  rm -rf "$dir"
  mkdir -p "$dir/save"
  local seen
  seen=$(seen_folder "$target")
  printf '[Proxy]\r\nUseHTTPProxy=1\r\n\r\n[HTTPProxy]\r\nAddress=127.0.0.1\r\nPort=%s\r\n\r\n[main]\r\nDefaultSaveToFolder=%ssave\\\r\nDoWithLink=%s\r\n' \
    "$proxy" "$seen" "$dowith" >"$dir/refhost.ini"
  [ "${HOST_DESCRIPTIONS:-0}" = 1 ] && printf '[Descriptions]\r\nSaveTXT=1\r\n' >>"$dir/refhost.ini"
  if [ -n "${HOST_LIST:-}" ]; then
    cp "$HOST_LIST" "$dir/refhost.lst"
  else
    printf '[links]\r\nitem0=http://haulbay.example/files/%s\r\nitem0_SaveTo=%ssave\\\r\n' "$id" "$seen" >"$dir/refhost.lst"
  fi
  echo "$seen"
}

results=$work/results
# plugin CASE TARGET PROXYPORT DOWITHLINK ID [REFHOST FLAGS...]: one resolve of the link of file ID;
# appends "CASE TARGET link_ms last_ms stop_ms gap_ms cpu_s peak_kb download_gap_ms switches".
plugin() {
  local case=$1 target=$2 proxy=$3 dowith=$4 id=$5
  shift 5
  local folder before=0 after=0 sw_before=0 sw_after=0 cmd
  local wrap=()
  [ "$case" = perf ] && wrap=(perf record --call-graph dwarf,16384 -F 2000 -o "$root/build/bench-perf.data" --)
  folder=$(host_folder "$target" "$proxy" "$dowith" "$id")
  if [ "$target" = wine ]; then
    cmd=(env WINEDEBUG="${WINE_TRACE:--all}" wine "$wine_host" "$@" --quiet --timing --wait-scale 0
         --option Brackwyn.AutoConfig=0 "$wine_plugin" "$folder" resolve "http://haulbay.example/files/$id")
    before=$(server_cpu)
    sw_before=$(switches_of "$wineserver_pid")
  else
    cmd=("${wrap[@]}" "$native_host" "$@" --quiet --timing --wait-scale 0 --option Brackwyn.AutoConfig=0
         "$native_plugin" "$folder" resolve "http://haulbay.example/files/$id")
  fi
  "$usage" "$work/usage.txt" "${cmd[@]}" >"$work/run.out" 2>"$work/run.err" || {
    echo "$case $target failed:" >&2
    cat "$work/run.out" "$work/run.err" >&2
    exit 1
  }
  if [ "$target" = wine ]; then
    after=$(server_cpu)
    sw_after=$(switches_of "$wineserver_pid")
  fi
  local line elapsed user sys peak vol invol
  line=$(grep '^timing' "$work/run.err" | tail -1)
  read -r elapsed user sys peak vol invol <"$work/usage.txt"
  echo "$case $target $(echo "$line" | sed 's/.*link_ms=\([-0-9.]*\).*/\1/') \
$(echo "$line" | sed 's/.*last_ms=\([-0-9.]*\).*/\1/') \
$(echo "$line" | sed 's/.*stop_ms=\([-0-9.]*\).*/\1/') \
$(echo "$line" | sed 's/.* pump_gap_ms=\([-0-9.]*\).*/\1/') \
$(awk -v u="$user" -v s="$sys" -v a="$before" -v b="$after" 'BEGIN { printf "%.6f", u + s + b - a }') $peak \
$(echo "$line" | sed 's/.*last_pump_gap_ms=\([-0-9.]*\).*/\1/') \
$((vol + invol + sw_after - sw_before))" >>"$results"
  local want=0
  case $case in
    get-one) want=$one ;; get-mid | ui-list) want=$mid ;; get-big | ui | perf | req-big) want=$big ;;
    slow100) want=$slow_size ;; slow1m) want=$fast_size ;;
  esac
  if [ "$want" != 0 ] && [ "$(stat -c %s "$work/host-$target/save/$id.bin" 2>/dev/null)" != "$want" ]; then
    echo "$case $target: the download did not finish:" >&2
    cat "$work/run.out" >&2
    exit 1
  fi
  # The file goes at once, as curl's does: every client's next run then writes into memory the
  # page cache has used before (a fresh virtual machine's first use of memory is far slower).
  rm -f "$work/host-$target/save/$id.bin"
}
# curl_get CASE URL [CURL ARGS...]: one fetch; appends "CASE curl ms - - - cpu_s peak_kb - switches".
curl_get() {
  local case=$1 url=$2
  shift 2
  local rc=0
  "$usage" "$work/usage.txt" curl -s "$@" -o "$work/curl.bin" -w '%{time_total}\n' "$url" >"$work/run.out" || rc=$?
  # With CURL_STOPPED=1 the fetch is ended by its own time limit (28); any other end is a failure.
  if [ "$rc" != 0 ] && { [ "${CURL_STOPPED:-0}" != 1 ] || [ "$rc" != 28 ]; }; then
    echo "curl $case failed with $rc" >&2
    exit 1
  fi
  local elapsed user sys peak vol invol
  read -r elapsed user sys peak vol invol <"$work/usage.txt"
  echo "$case curl $(awk '{ printf "%.3f", $1 * 1000 }' "$work/run.out") - - - \
$(awk -v u="$user" -v s="$sys" 'BEGIN { printf "%.6f", u + s }') $peak - $((vol + invol))" >>"$results"
  rm -f "$work/curl.bin"
}
# curl_walk: the six requests of a first link in sequence through the simulator as the proxy,
# cookies carried; appends "walk curl ms - - - cpu_s peak_kb - switches" with ms the sum of the six.
curl_walk() {
  local jar=$work/jar.txt u=http://haulbay.example
  rm -f "$jar"
  local common=(-s -o /dev/null -x "127.0.0.1:$port_walk" -b "$jar" -c "$jar" -w '%{time_total}\n')
  "$usage" "$work/usage.txt" curl "${common[@]}" "$u/get_ftp_la.php" \
    --next "${common[@]}" "http://system.haulbay.example/api/get_downloader_version.php" \
    --next "${common[@]}" "$u/api/get_download_info.php?id=one&format=json" \
    --next "${common[@]}" "$u/files/one" \
    --next "${common[@]}" "$u/gate/one" \
    --next "${common[@]}" --data gateway_result=1 "$u/gate/one" >"$work/run.out"
  local elapsed user sys peak vol invol
  read -r elapsed user sys peak vol invol <"$work/usage.txt"
  echo "walk curl $(awk '{ s += $1 } END { printf "%.3f", s * 1000 }' "$work/run.out") - - - \
$(awk -v u="$user" -v s="$sys" 'BEGIN { printf "%.6f", u + s }') $peak - $((vol + invol))" >>"$results"
}

# plain_walk TARGET: the walk's six requests made by the platform's plainest client (a socket,
# one send, receives to the close) through the same simulator; appends "walk-plain TARGET ms ...".
plain_walk() {
  local cmd=("$native_plain")
  [ "$1" = wine ] && cmd=(wine "$wine_plain")
  local u=http://haulbay.example
  "${cmd[@]}" 127.0.0.1 "$port_walk" "$u/get_ftp_la.php" "http://system.haulbay.example/api/get_downloader_version.php" \
    "$u/api/get_download_info.php?id=one&format=json" "$u/files/one" "$u/gate/one" "POST $u/gate/one ? gateway_result=1" \
    >"$work/run.out" 2>&1 || { echo "plain client $1 failed:" >&2; cat "$work/run.out" >&2; exit 1; }
  echo "walk-plain $1 $(sed -n 's/.*total_ms=\([0-9.]*\).*/\1/p' "$work/run.out") - - - - - - -" >>"$results"
}

# limits: what the machine itself gives in this run: the page cache's write rate for the large
# file's size in 256 KiB writes (dd), and curl fetching the large file to /dev/null; appends
# "limit-dd - MBps ..." and "limit-null - MBps ...".
limits() {
  local line
  line=$(LC_ALL=C dd if=/dev/zero of="$work/dd.bin" bs=256K count=$((big / 262144)) 2>&1 | tail -n 1)
  rm -f "$work/dd.bin"
  echo "limit-dd - $(echo "$line" | awk '{ for (i = 1; i <= NF; i++) if ($i == "s,") { printf "%.1f", $1 / $(i - 1) / 1e6; exit } }') - - - - - - -" >>"$results"
  curl -s -o /dev/null -w '%{size_download} %{time_total}\n' "http://127.0.0.1:$port_nginx/f/big/big.bin" >"$work/run.out"
  echo "limit-null - $(awk '{ printf "%.1f", $1 / $2 / 1e6 }' "$work/run.out") - - - - - - -" >>"$results"
}

# engine_pages TARGET: small pages into memory through the engine alone (no link walk);
# appends "page TARGET ms - - - - - - -", ms per page.
engine_pages() {
  local cmd=("$native_engine")
  [ "$1" = wine ] && cmd=(wine "$wine_engine")
  mkdir -p "$work/out"
  "${cmd[@]}" 127.0.0.1 "$port_nginx" /f/one/one.bin /small.html 50 "$work/out/" >"$work/run.out" 2>&1 ||
    { echo "engine pages $1 failed:" >&2; cat "$work/run.out" >&2; exit 1; }
  echo "page $1 $(sed -n 's/.*median_ms=\([0-9.]*\).*/\1/p' "$work/run.out") - - - - - - -" >>"$results"
}

# host_files TARGET: the look-ups of one link against a list of $items items, without the walk;
# appends "hostfile TARGET folder_ms description_ms unlisted_ms - - - - -".
host_files() {
  local dir=$work/hostfile-$1 cmd=("$native_hostfile") seen
  rm -rf "$dir"
  mkdir -p "$dir"
  seen=$dir/
  if [ "$1" = wine ]; then
    cmd=(wine "$wine_hostfile")
    seen="Z:$(echo "$dir" | tr / '\\')\\"
  fi
  "${cmd[@]}" "$seen" "$items" "$lookup_rounds" >"$work/run.out" 2>&1 ||
    { echo "host files $1 failed:" >&2; cat "$work/run.out" >&2; exit 1; }
  echo "hostfile $1 $(sed -n 's/.*folder_ms=\([0-9.]*\) desc_ms=\([0-9.]*\) missing_ms=\([0-9.]*\).*/\1 \2 \3/p' \
    "$work/run.out") - - - - -" >>"$results"
}

# The Wine server's requests of the first process that starts in a part of its trace: its first
# thread, and every thread that its threads create.
count_requests() {  # count_requests FROM TO FILE -> requests
  tail -c +"$(($1 + 1))" "$3" | head -c "$(($2 - $1))" | awk '
    { split($1, f, ":"); t = f[1] }
    !first && / init_first_thread\( / { first = 1; mine[t] = 1 }
    (t in mine) && /^[0-9a-f]+: [a-z_0-9]+\( / { n++ }
    (t in mine) && match($0, /new_thread\(\) = 0 \{ tid=[0-9a-f]+/) {
      s = substr($0, RSTART, RLENGTH); sub(/.*tid=/, "", s); mine[s] = 1
    }
    END { print n + 0 }'
}

# QOR_BENCH_PERF=1: one native download of the big file under perf record, nothing else
# (build/bench-perf.data, read with perf report -i).
if [ -n "${QOR_BENCH_PERF:-}" ]; then
  plugin perf native "$port_nginx" 0 big
  exit 0
fi
slow_url() { echo "http://dl1.haulbay.example/f/$1/$1.bin"; }
for i in $(seq "$runs"); do
  for t in native wine; do
    if wanted walk; then
      begin_step walk "$t" "run $i of $runs, link walk, $t"
      plugin walk "$t" "$port_walk" 1 one
      plain_walk "$t"
    fi
    if [ "$t" = wine ] && wanted walk-bare; then
      # A host that has made no window of its own: the plugin's search for the host's windows
      # is then the process's first use of the desktop.
      begin_step walk-bare "$t" "run $i of $runs, link walk in a host without windows, $t"
      plugin walk-bare "$t" "$port_walk" 1 one --no-windows
    fi
    if wanted walk-list; then
      begin_step walk-list "$t" "run $i of $runs, link walk with a $items-item link list, $t"
      HOST_LIST=$work/list-$t-one.lst plugin walk-list "$t" "$port_walk" 1 one
    fi
    if wanted get-one; then
      begin_step get-one "$t" "run $i of $runs, download 1 MiB, $t"
      plugin get-one "$t" "$port_nginx" 0 one
    fi
    if wanted get-mid; then
      begin_step get-mid "$t" "run $i of $runs, download 16 MiB, $t"
      plugin get-mid "$t" "$port_nginx" 0 mid
    fi
    if wanted get-big; then
      begin_step get-big "$t" "run $i of $runs, download $((big / 1048576)) MiB, $t"
      plugin get-big "$t" "$port_nginx" 0 big
    fi
    if wanted slow100; then
      begin_step slow100 "$t" "run $i of $runs, download at 100 KB/s, $t"
      plugin slow100 "$t" "$port_slow100" 0 s100
    fi
    if wanted slow1m; then
      begin_step slow1m "$t" "run $i of $runs, download at 1 MB/s, $t"
      plugin slow1m "$t" "$port_slow1m" 0 s1m
    fi
    if wanted long100; then
      begin_step long100 "$t" "run $i of $runs, the first $((long_ms / 1000)) s of a long download at 100 KB/s, $t"
      plugin long100 "$t" "$port_slow100" 0 l100 --stop-after-ms "$long_ms"
    fi
    if wanted long1m; then
      begin_step long1m "$t" "run $i of $runs, the first $((long_ms / 1000)) s of a long download at 1 MB/s, $t"
      plugin long1m "$t" "$port_slow1m" 0 l1m --stop-after-ms "$long_ms"
    fi
    if wanted stop-flow; then
      begin_step stop-flow "$t" "run $i of $runs, stop while data flows, $t"
      plugin stop-flow "$t" "$port_flow" 0 big --stop-after-ms 1500
    fi
    if wanted stop-stall; then
      begin_step stop-stall "$t" "run $i of $runs, stop while the server stalls, $t"
      plugin stop-stall "$t" "$port_stall" 0 big --stop-after-ms 1500
    fi
    if wanted page; then
      begin_step page "$t" "run $i of $runs, small pages through the engine, $t"
      engine_pages "$t"
    fi
    if wanted hostfile; then
      begin_step hostfile "$t" "run $i of $runs, host-file look-ups in a $items-item list, $t"
      host_files "$t"
    fi
  done
  if wanted walk; then
    begin_step walk curl "run $i of $runs, curl: the walk's six requests"
    curl_walk
  fi
  if wanted idle; then
    begin_step idle curl "run $i of $runs, curl: one small page"
    curl_get idle "http://127.0.0.1:$port_nginx/small.html"
  fi
  if wanted get-one; then
    begin_step get-one curl "run $i of $runs, curl: 1 MiB"
    curl_get get-one "http://127.0.0.1:$port_nginx/f/one/one.bin"
  fi
  if wanted get-mid; then
    begin_step get-mid curl "run $i of $runs, curl: 16 MiB"
    curl_get get-mid "http://127.0.0.1:$port_nginx/f/mid/mid.bin"
  fi
  if wanted get-big; then
    begin_step get-big curl "run $i of $runs, curl: $((big / 1048576)) MiB"
    curl_get get-big "http://127.0.0.1:$port_nginx/f/big/big.bin"
    begin_step limits curl "run $i of $runs, the limits: dd into the page cache, curl to /dev/null"
    limits
  fi
  if wanted slow100; then
    begin_step slow100 curl "run $i of $runs, curl: at 100 KB/s"
    curl_get slow100 "$(slow_url s100)" -x "127.0.0.1:$port_slow100"
  fi
  if wanted slow1m; then
    begin_step slow1m curl "run $i of $runs, curl: at 1 MB/s"
    curl_get slow1m "$(slow_url s1m)" -x "127.0.0.1:$port_slow1m"
  fi
  # curl ends these itself at the same time (its exit status then says so).
  if wanted long100; then
    begin_step long100 curl "run $i of $runs, curl: the first $((long_ms / 1000)) s at 100 KB/s"
    CURL_STOPPED=1 curl_get long100 "$(slow_url l100)" -x "127.0.0.1:$port_slow100" -m "$((long_ms / 1000))"
  fi
  if wanted long1m; then
    begin_step long1m curl "run $i of $runs, curl: the first $((long_ms / 1000)) s at 1 MB/s"
    CURL_STOPPED=1 curl_get long1m "$(slow_url l1m)" -x "127.0.0.1:$port_slow1m" -m "$((long_ms / 1000))"
  fi
done
if wanted ui; then
  begin_step ui wine "message pump during a download, wine"
  plugin ui wine "$port_nginx" 0 big --pump-probe --record "$work/ui.rec"
  grep '^timing' "$work/run.err" | sed 's/^/ui: /' >"$work/ui.timing"
fi
[ -n "${QOR_BENCH_UI_ONLY:-}" ] && { cat "$work/ui.timing" >&2; head -40 "$work/ui.rec" | cut -c1-150 >&2; exit 0; }
if wanted ui-list; then
  begin_step ui-list wine "message pump with a $items-item link list and descriptions, wine"
  HOST_LIST=$work/list-wine-mid.lst HOST_DESCRIPTIONS=1 plugin ui-list wine "$port_nginx" 0 mid --pump-probe
fi

# Last, the Wine server's requests: a server of its own whose trace is kept, one walk and one
# download of the large file, each counted for the reference host's process alone.
if wanted requests; then
  begin_step requests wine "Wine server requests of a walk and a $((big / 1048576)) MiB download (traced)"
  trace=$work/server-trace.txt
  start_wineserver "$trace"
  # The server traces every request once a client that asks for it has started (Wine leaves a
  # client's debugging off when its standard error is /dev/null).
  WINEDEBUG=+server wine cmd /c exit >/dev/null 2>"$work/trace-start.err" || true
  for c in none walk big; do
    from=$(stat -c %s "$trace")
    case $c in
      none)  # loads the plugin and asks for its about text: the start-up that the walk's count holds too
        env WINEDEBUG=+server wine "$wine_host" --quiet --option Brackwyn.AutoConfig=0 "$wine_plugin" \
          "$(host_folder wine "$port_walk" 1 one)" about >"$work/run.out" 2>"$work/run.err" ||
          { echo "about wine failed:" >&2; cat "$work/run.out" "$work/run.err" >&2; exit 1; } ;;
      walk) WINE_TRACE=+server results=$work/results-traced plugin req-walk wine "$port_walk" 1 one ;;
      big) WINE_TRACE=+server results=$work/results-traced plugin req-big wine "$port_nginx" 0 big ;;
    esac
    sleep 0.2
    echo "req-$c wine $(count_requests "$from" "$(stat -c %s "$trace")" "$trace") - - - - - - -" >>"$results"
done
fi

# What the benchmark itself took of the machine: every process of its process group that is
# still there, with the children it has waited for (this shell's own figure holds every command
# that it ran). The rest of the machine's busy time was other work.
own_busy() {
  local pgid
  pgid=$(awk '{ sub(/.*\) /, ""); print $3 }' /proc/$$/stat)
  for s in /proc/[0-9]*/stat; do cat "$s" 2>/dev/null; echo; done |
    awk -v g="$pgid" 'NF { sub(/.*\) /, ""); if ($3 == g) s += $12 + $13 + $14 + $15 } END { print s + 0 }'
}
busy_end=$(machine_busy)
time_end=$(uptime_s)
own=$(own_busy)
other=$(awk -v a="$busy_start" -v b="$busy_end" -v o="$own" -v t="$ticks" -v s="$time_start" -v e="$time_end" \
  'BEGIN { x = (b - a - o) / t / (e - s); printf "%.2f", x < 0 ? 0 : x }')
load_end=$(cut -d' ' -f1-3 /proc/loadavg)

if [ -n "$ticker_pid" ]; then
  kill "$ticker_pid" 2>/dev/null || true
  wait "$ticker_pid" 2>/dev/null || true
  ticker_pid=
  [ -t 2 ] && printf '\r\033[K' >&2
fi
mkdir -p "$out_dir"
awk -v runs="$runs" -v cores="$cores" -v load0="$load_start" -v load1="$load_end" -v other="$other" \
  -v big="$big" -v mid="$mid" -v one="$one" -v items="$items" -v slow_size="$slow_size" -v fast_size="$fast_size" \
  -v long_factor="$long_factor" -v long_s="$((long_ms / 1000))" \
  -v chart="$work/chart.dat" '
function q(a, b) { return b == 0 ? 0 : a / b }
function median(list,   n, i, j, t, a) {
  n = split(list, a, " ")
  for (i = 1; i <= n; i++) for (j = i + 1; j <= n; j++) if (a[j] + 0 < a[i] + 0) { t = a[i]; a[i] = a[j]; a[j] = t }
  return a[int((n + 1) / 2)] + 0
}
function maxof(list,   n, i, a, m) {
  n = split(list, a, " "); m = a[1] + 0
  for (i = 2; i <= n; i++) if (a[i] + 0 > m) m = a[i] + 0
  return m
}
{ k = $1 " " $2; link[k] = link[k] " " $3; last[k] = last[k] " " $4; stop[k] = stop[k] " " $5
  gap[k] = gap[k] " " $6; cpu[k] = cpu[k] " " $7; if ($8 + 0 > peak[k]) peak[k] = $8 + 0; dgap[k] = dgap[k] " " $9
  sw[k] = sw[k] " " $10 }
END {
  printf "QOR benchmark: %d cores, median of %d runs (max where noted); loopback nginx, simulator, curl in the same run\n", cores, runs
  printf "load average at the start %s, at the end %s; other work on the machine during the run: %.2f cores on average\n", load0, load1, other
  split(load0, l0, " ")
  if (l0[1] + 0 >= 1 || other + 0 >= 0.5)
    printf "WARNING: the machine was busy (a load average of 1 or more at the start, or half a core or more of other work):\n" \
           "large page-cache writes slow down under load on this kind of machine; compare only figures from a quiet machine\n"
  printf "\n%-30s %-7s %10s %8s %11s %8s %9s\n", "case", "client", "MB/s", "x curl", "CPU s/GiB", "x curl", "peak MB"
  split("get-mid get-big", cs, " "); names[1] = "16 MiB"; names[2] = sprintf("%.0f MiB", big / 1048576)
  sz["get-mid"] = mid; sz["get-big"] = big
  for (c = 1; c <= 2; c++) {
    id = cs[c]; cm = q(sz[id] / 1e3, median(link[id " curl"])); cc = median(cpu[id " curl"]) / (sz[id] / 1073741824)
    n = split("curl native wine", who, " ")
    row = "download_" names[c]
    for (w = 1; w <= n; w++) {
      k = id " " who[w]
      if (who[w] == "curl") { mbs = cm; cpg = cc }
      else {
        mbs = q(sz[id] / 1e3, median(last[k]))
        # the process CPU less that of a run that only walks (same start-up), per GiB
        cpg = (median(cpu[k]) - median(cpu["walk " who[w]])) / (sz[id] / 1073741824)
      }
      printf "%-30s %-7s %10.1f %8.2f %11.2f %8.2f %9.1f\n", "download " names[c], who[w], mbs, q(mbs, cm), cpg, (cc > 0 ? cpg / cc : 0), peak[k] / 1024
      speed[c, w] = mbs; cpus[c, w] = cpg
    }
  }
  # The machine'\''s limits in the same run, against curl'\''s download of the large file to disk;
  # the last column: the plugin'\''s large download against the page cache'\''s write rate.
  dd = median(link["limit-dd -"]); nul = median(link["limit-null -"])
  printf "%-30s %-7s %10.1f %8.2f\n", "limit: page cache, dd bs=256K", "dd", dd, q(dd, speed[2, 1])
  printf "%-30s %-7s %10.1f %8.2f\n", "limit: curl to /dev/null", "curl", nul, q(nul, speed[2, 1])
  for (w = 2; w <= 3; w++)
    printf "%-30s %-7s %10.1f %8.2f x dd\n", "download " names[2], who[w], speed[2, w], q(speed[2, w], dd)

  printf "\n%-30s %-7s %10s %8s %11s %8s\n", "case", "client", "CPU ms/s", "x curl", "switches/s", "x curl"
  split("slow100 slow1m long100 long1m", ss, " ")
  split("download at 100 KB/s|download at 1 MB/s|long download at 100 KB/s|long download at 1 MB/s", sn, "|")
  for (c = 1; c <= 4; c++) {
    id = ss[c]
    secs = median(link[id " curl"]) / 1000
    ccpu = q((median(cpu[id " curl"]) - median(cpu["idle curl"])) * 1000, secs)
    csw = q(median(sw[id " curl"]) - median(sw["idle curl"]), secs)
    for (w = 1; w <= 3; w++) {
      k = id " " who[w]
      if (who[w] == "curl") { v = ccpu; s = csw }
      else {
        secs = median(last[k]) / 1000
        v = q((median(cpu[k]) - median(cpu["walk " who[w]])) * 1000, secs)
        s = q(median(sw[k]) - median(sw["walk " who[w]]), secs)
      }
      printf "%-30s %-7s %10.2f %8.2f %11.1f %8.2f\n", sn[c], who[w], v, (ccpu > 0 ? v / ccpu : 0), s, (csw > 0 ? s / csw : 0)
      slowcpu[c, w] = v
    }
  }

  printf "\n%-30s %-7s %10s %8s %11s\n", "case", "client", "ms", "x curl", "ms/request"
  cw = median(link["walk curl"])
  for (w = 1; w <= 3; w++) {
    v = median(link["walk " who[w]]); walkms[w] = v
    printf "%-30s %-7s %10.2f %8.2f %11.2f\n", "link walk (6 requests)", who[w], v, q(v, cw), v / 6
  }
  listname = sprintf("link walk, %d-item list", items)
  for (w = 2; w <= 3; w++) {
    v = median(link["walk-list " who[w]]); listms[w] = v
    printf "%-30s %-7s %10.2f %8.2f %11.2f\n", listname, who[w], v, q(v, cw), v / 6
  }
  for (w = 2; w <= 3; w++) {
    v = median(link["walk-plain " who[w]]); plainms[w] = v
    printf "%-30s %-7s %10.2f %8.2f %11.2f\n", "six requests, plain client", who[w], v, q(v, cw), v / 6
  }
  v = median(link["walk-bare wine"])
  printf "%-30s %-7s %10.2f %8.2f %11.2f %8.2f x plain\n", "link walk, no host windows", "wine", v, q(v, cw), v / 6, q(v, plainms[3])
  for (w = 2; w <= 3; w++)
    printf "%-30s %-7s %10.2f\n", "one page, engine alone", who[w], median(link["page " who[w]])

  printf "\n%-30s %-7s %12s %12s %12s\n", sprintf("host files, %d items", items), "client", "save folder", "description", "not listed"
  for (w = 2; w <= 3; w++) {
    k = "hostfile " who[w]
    printf "%-30s %-7s %10.2f ms %9.2f ms %9.2f ms\n", "look-ups of one link", who[w], median(link[k]), median(last[k]), median(stop[k])
  }

  printf "\n%-30s %-7s %10s %8s\n", "case", "client", "median ms", "max ms"
  split("stop-flow stop-stall", ss, " "); split("stop, data flowing|stop, server stalled", sn, "|")
  for (c = 1; c <= 2; c++) for (w = 2; w <= 3; w++) {
    k = ss[c] " " who[w]
    printf "%-30s %-7s %10.2f %8.2f\n", sn[c], who[w], median(stop[k]), maxof(stop[k])
  }
  printf "%-30s %-7s %10s %8.2f\n", "pump gap, whole link", "wine", "-", maxof(gap["ui wine"])
  printf "%-30s %-7s %10s %8.2f\n", "pump gap, in the download", "wine", "-", maxof(dgap["ui wine"])
  printf "%-30s %-7s %10s %8.2f\n", sprintf("pump gap, %d-item list", items), "wine", "-", maxof(gap["ui-list wine"])

  printf "\n%-30s %-7s %10s %10s\n", "peak memory", "client", "1 MiB", names[2]
  for (w = 2; w <= 3; w++)
    printf "%-30s %-7s %9.1fM %9.1fM\n", "download to disk", who[w], peak["get-one " who[w]] / 1024, peak["get-big " who[w]] / 1024

  rn = median(link["req-none wine"]); rw = median(link["req-walk wine"]); rb = median(link["req-big wine"])
  printf "\n%-30s %-7s %10s\n", "Wine server requests", "client", "count"
  printf "%-30s %-7s %10d\n", "link walk", "wine", rw - rn
  printf "%-30s %-7s %10d\n", "per GiB of download", "wine", (rb - rw) * 1073741824 / big

  printf "\nMB/s of the plugin: the file size over the time from the download'\''s \"Connecting to\" status to the end of\n"
  printf "PlgGetDirectLink; curl: its time_total. CPU: user + system of the client process (under Wine plus the\n"
  printf "Wine server'\''s), less a walk-only run of the same client. Slow downloads: from the simulator at that rate,\n"
  printf "%d and %d bytes; CPU and context switches (the client'\''s threads, under Wine also the Wine server'\''s) less\n", slow_size, fast_size
  printf "a walk-only run (curl: less one small page), per second of download; long: files %d times larger, stopped\n", long_factor
  printf "after %d s (the plugin by ProgStatus, curl by its time limit), so that the display moves rarely. Stop: from ProgStatus first\n", long_s
  printf "answering 0 to the end of PlgGetDirectLink. Link walk: PlgGetDirectLink handing the link back, against\n"
  printf "the sum of curl'\''s time_total; with the list, the host'\''s link list has %d items and names the link\n", items
  printf "last; without windows, the reference host has made none of its own (--no-windows); plain client: the same six\n"
  printf "requests, each a socket, one send and receives to the close (qor_bench_plain). Limits: dd writing the large\n"
  printf "file'\''s size into the page cache in 256 KiB writes, and curl fetching the large file to /dev/null. Host files: the save folder, the description and a link not in the list, looked up by the plugin'\''s\n"
  printf "own code without the walk. One page: a 2.7 KB page into memory through the transfer engine alone, connect\n"
  printf "to close. Pump gap: the longest time between two message-pump runs of the calling thread (a message posted\n"
  printf "to the host'\''s window and answered), over the whole PlgGetDirectLink and from the download'\''s connect to its\n"
  printf "end; with the list: a 16 MiB download that also writes the link'\''s description. Wine server requests: those\n"
  printf "of the reference host'\''s process in a traced run: the walk'\''s less those of a run that only loads the\n"
  printf "plugin and asks for its about text; the download'\''s less the walk'\''s, per GiB.\n"

  # The chart'\''s data: one block per panel, one row per case, curl native wine (? = none).
  printf "\"16 MiB\" %.1f %.1f %.1f\n", speed[1, 1], speed[1, 2], speed[1, 3] > chart
  printf "\"%s\" %.1f %.1f %.1f\n\n\n", names[2], speed[2, 1], speed[2, 2], speed[2, 3] > chart
  printf "\"16 MiB\" %.3f %.3f %.3f\n", cpus[1, 1], cpus[1, 2], cpus[1, 3] > chart
  printf "\"%s\" %.3f %.3f %.3f\n\n\n", names[2], cpus[2, 1], cpus[2, 2], cpus[2, 3] > chart
  printf "\"6 requests\" %.2f %.2f %.2f\n", walkms[1], walkms[2], walkms[3] > chart
  printf "\"with a %d-item list\" ? %.2f %.2f\n\n\n", items, listms[2], listms[3] > chart
  printf "\"100 KB/s\" %.2f %.2f %.2f\n", slowcpu[1, 1], slowcpu[1, 2], slowcpu[1, 3] > chart
  printf "\"1 MB/s\" %.2f %.2f %.2f\n", slowcpu[2, 1], slowcpu[2, 2], slowcpu[2, 3] > chart
  printf "\"100 KB/s, long\" %.2f %.2f %.2f\n", slowcpu[3, 1], slowcpu[3, 2], slowcpu[3, 3] > chart
  printf "\"1 MB/s, long\" %.2f %.2f %.2f\n", slowcpu[4, 1], slowcpu[4, 2], slowcpu[4, 3] > chart
}' "$results" | tee "$out_dir/results.txt"

# The chart beside the table: the download and walk rows against curl.
cat >"$work/chart.gp" <<GP
set terminal svg size 1000,720 dynamic enhanced font "sans,11" background "white"
set output "$out_dir/results.svg"
set datafile missing "?"
set style data histograms
set style histogram clustered gap 1
set style fill solid 0.85 border -1
set boxwidth 0.9
set key top left
set grid ytics
set yrange [0:*]
set multiplot layout 2,2 title "QOR benchmark against curl (median of $runs runs, $(date -u +%Y-%m-%d), load at the start $load_start)"
set title "download speed, MB/s (higher is better)"
plot "$work/chart.dat" index 0 using 2:xtic(1) title "curl", "" index 0 using 3 title "native", "" index 0 using 4 title "wine"
set title "processor time, s per GiB (lower is better)"
plot "$work/chart.dat" index 1 using 2:xtic(1) title "curl", "" index 1 using 3 title "native", "" index 1 using 4 title "wine"
set title "link walk, ms (lower is better)"
plot "$work/chart.dat" index 2 using 2:xtic(1) title "curl", "" index 2 using 3 title "native", "" index 2 using 4 title "wine"
set title "slow download, processor ms per second (lower is better)"
plot "$work/chart.dat" index 3 using 2:xtic(1) title "curl", "" index 3 using 3 title "native", "" index 3 using 4 title "wine"
unset multiplot
GP
if gnuplot "$work/chart.gp" 2>"$work/gnuplot.err"; then
  echo "table: $out_dir/results.txt, chart: $out_dir/results.svg" >&2
else
  echo "table: $out_dir/results.txt; the chart could not be drawn:" >&2
  cat "$work/gnuplot.err" >&2
fi
