#!/usr/bin/env bash
# The benchmark of the plugin's own paths, natively and under Wine, against curl in the same run:
#   - downloads of 16 MiB and 1 GiB through PlgGetDirectLink (the reference host, the whole link
#     walk against the service simulator, the file from a loopback nginx that fronts the
#     simulator as the host's HTTP proxy), and curl fetching the same file from the same nginx;
#   - the link walk alone (the link handed back to the host, waits at 0) against curl making
#     the same six requests in sequence through the same simulator;
#   - the stop: from ProgStatus answering 0 to the end of PlgGetDirectLink, while data flows
#     and while the server stalls;
#   - the longest gap between two message-pump runs of the calling thread during a download
#     under Wine with the host's windows present;
#   - peak memory for 1 MiB and 1 GiB downloads.
# It builds what it needs, starts its own servers on free loopback ports and prints one table.
#   bench/run.sh    (QOR_BENCH_RUNS=3, QOR_BENCH_SIZE=1073741824 by default)
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
runs=${QOR_BENCH_RUNS:-3}
big=${QOR_BENCH_SIZE:-1073741824}
mid=16777216
one=1048576
cores=$(nproc)
load_start=$(cut -d' ' -f1-3 /proc/loadavg)

[ -x "$root/tools/bootstrap.sh" ] && "$root/tools/bootstrap.sh" >/dev/null
echo "building..." >&2
cmake -S "$root" -B "$root/build/bench-native" -G Ninja -DCMAKE_BUILD_TYPE=Release >/dev/null
cmake --build "$root/build/bench-native" -j8 --target QOR refhost qor-sim qor_bench_transfer >/dev/null
(cd "$root" && cmake --preset win32 >/dev/null && cmake --build build/win32 -j8 --target QOR refhost qor_bench_transfer >/dev/null)
native_engine=$root/build/bench-native/bench/qor_bench_transfer
wine_engine=$root/build/win32/bench/qor_bench_transfer.exe
native_host=$root/build/bench-native/tools/refhost/refhost
native_plugin=$root/build/bench-native/libQOR.so
sim=$root/build/bench-native/tools/simulator/qor-sim
wine_host=$root/build/win32/tools/refhost/refhost.exe
wine_plugin=$root/build/win32/QOR.dll
[ -x "$native_host" ] && [ -f "$native_plugin" ] && [ -x "$sim" ] && [ -f "$wine_host" ] && [ -f "$wine_plugin" ] ||
  { echo "build outputs missing" >&2; exit 1; }

work=$(mktemp -d "${TMPDIR:-/tmp}/qor-bench.XXXXXX")
pids=()
wineserver_pid=
export WINEPREFIX=$root/build/bench-wineprefix
export WINEDEBUG=-all
export WINEDLLOVERRIDES=mscoree,mshtml=
cleanup() {
  for p in "${pids[@]}"; do kill "$p" 2>/dev/null && wait "$p" 2>/dev/null; done
  if [ -n "$wineserver_pid" ]; then
    wineserver -k 2>/dev/null || true
    wait "$wineserver_pid" 2>/dev/null || true
  fi
  [ -n "${xvfb_pid:-}" ] && kill "$xvfb_pid" 2>/dev/null && wait "$xvfb_pid" 2>/dev/null
  [ -n "${QOR_BENCH_KEEP:-}" ] || rm -rf "$work"
}
trap cleanup EXIT
chmod 755 "$work"   # nginx's workers run as an unprivileged user
mkdir -p "$work/www/f/big" "$work/www/f/mid" "$work/www/f/one" "$work/tmp"
chmod -R 755 "$work/www"
truncate -s "$big" "$work/www/f/big/big.bin"
truncate -s "$mid" "$work/www/f/mid/mid.bin"
truncate -s "$one" "$work/www/f/one/one.bin"
head -c 2048 /dev/urandom | base64 >"$work/www/small.html"

# The service: one simulator for the walk, one whose download trickles, one whose download stalls.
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
xvfb_pid=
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
# time can be read.
[ -d "$WINEPREFIX" ] || wineboot -i >/dev/null 2>&1
wineserver -k 2>/dev/null || true
wineserver -f -p >/dev/null 2>&1 &
wineserver_pid=$!
sleep 0.5
wine cmd /c exit >/dev/null 2>&1 || true   # warm the prefix up

ticks=$(getconf CLK_TCK)
server_cpu() { awk -v t="$ticks" '{ printf "%.3f", ($14 + $15) / t }' "/proc/$wineserver_pid/stat"; }

# A fresh host folder: the proxy setting, the save folder, what to do with the link.
host_folder() {  # host_folder TARGET PROXYPORT DOWITHLINK ID -> prints the folder as the plugin sees it
  local target=$1 proxy=$2 dowith=$3 id=$4 dir="$work/host-$1"
  rm -rf "$dir"
  mkdir -p "$dir/save"
  local seen=$dir/
  [ "$target" = wine ] && seen="Z:$(echo "$dir" | tr / '\\')\\"
  printf '[Proxy]\r\nUseHTTPProxy=1\r\n\r\n[HTTPProxy]\r\nAddress=127.0.0.1\r\nPort=%s\r\n\r\n[main]\r\nDefaultSaveToFolder=%ssave\\\r\nDoWithLink=%s\r\n' \
    "$proxy" "$seen" "$dowith" >"$dir/refhost.ini"
  printf '[links]\r\nitem0=http://haulbay.example/files/%s\r\nitem0_SaveTo=%ssave\\\r\n' "$id" "$seen" >"$dir/refhost.lst"
  echo "$seen"
}

results=$work/results
# plugin CASE TARGET PROXYPORT DOWITHLINK ID [REFHOST FLAGS...]: one resolve of the link of file ID;
# appends "CASE TARGET link_ms last_ms stop_ms gap_ms cpu_s peak_kb download_gap_ms".
plugin() {
  local case=$1 target=$2 proxy=$3 dowith=$4 id=$5
  shift 5
  local folder before=0 after=0 cmd
  local wrap=()
  [ "$case" = perf ] && wrap=(perf record --call-graph dwarf,16384 -F 2000 -o "$root/build/bench-perf.data" --)
  folder=$(host_folder "$target" "$proxy" "$dowith" "$id")
  if [ "$target" = wine ]; then
    cmd=(wine "$wine_host" "$@" --quiet --timing --wait-scale 0 --option Brackwyn.AutoConfig=0 "$wine_plugin" "$folder" resolve "http://haulbay.example/files/$id")
    before=$(server_cpu)
  else
    cmd=("${wrap[@]}" "$native_host" "$@" --quiet --timing --wait-scale 0 --option Brackwyn.AutoConfig=0 "$native_plugin" "$folder" resolve "http://haulbay.example/files/$id")
  fi
  /usr/bin/time -f "%e %U %S %M" -o "$work/time.txt" "${cmd[@]}" >"$work/run.out" 2>"$work/run.err" || {
    echo "$case $target failed:" >&2
    cat "$work/run.out" "$work/run.err" >&2
    exit 1
  }
  [ "$target" = wine ] && after=$(server_cpu)
  local line elapsed user sys peak
  line=$(grep '^timing' "$work/run.err" | tail -1)
  read -r elapsed user sys peak <<<"$(tail -1 "$work/time.txt")"
  echo "$case $target $(echo "$line" | sed 's/.*link_ms=\([-0-9.]*\).*/\1/') \
$(echo "$line" | sed 's/.*last_ms=\([-0-9.]*\).*/\1/') \
$(echo "$line" | sed 's/.*stop_ms=\([-0-9.]*\).*/\1/') \
$(echo "$line" | sed 's/.* pump_gap_ms=\([-0-9.]*\).*/\1/') \
$(awk -v u="$user" -v s="$sys" -v a="$before" -v b="$after" 'BEGIN { printf "%.3f", u + s + b - a }') $peak \
$(echo "$line" | sed 's/.*last_pump_gap_ms=\([-0-9.]*\).*/\1/')" >>"$results"
  local want=0
  case $case in get-one) want=$one ;; get-mid) want=$mid ;; get-big | ui | perf) want=$big ;; esac
  if [ "$want" != 0 ] && [ "$(stat -c %s "$work/host-$target/save/$id.bin" 2>/dev/null)" != "$want" ]; then
    echo "$case $target: the download did not finish:" >&2
    cat "$work/run.out" >&2
    exit 1
  fi
}
# curl_get CASE FILE: the file from nginx; appends "CASE curl ms - - - cpu_s peak_kb".
curl_get() {
  local case=$1 path=$2
  /usr/bin/time -f "%e %U %S %M" -o "$work/time.txt" \
    curl -s -o "$work/curl.bin" -w '%{time_total}\n' "http://127.0.0.1:$port_nginx$path" >"$work/run.out"
  local elapsed user sys peak
  read -r elapsed user sys peak <"$work/time.txt"
  echo "$case curl $(awk '{ printf "%.3f", $1 * 1000 }' "$work/run.out") - - - \
$(awk -v u="$user" -v s="$sys" 'BEGIN { printf "%.3f", u + s }') $peak" >>"$results"
  rm -f "$work/curl.bin"
}
# curl_walk: the six requests of a first link in sequence through the simulator as the proxy,
# cookies carried; appends "walk curl ms - - - cpu_s peak_kb" with ms the sum of the six.
curl_walk() {
  local jar=$work/jar.txt u=http://haulbay.example
  rm -f "$jar"
  local common=(-s -o /dev/null -x "127.0.0.1:$port_walk" -b "$jar" -c "$jar" -w '%{time_total}\n')
  /usr/bin/time -f "%e %U %S %M" -o "$work/time.txt" curl "${common[@]}" "$u/get_ftp_la.php" \
    --next "${common[@]}" "http://system.haulbay.example/api/get_downloader_version.php" \
    --next "${common[@]}" "$u/api/get_download_info.php?id=one&format=json" \
    --next "${common[@]}" "$u/files/one" \
    --next "${common[@]}" "$u/gate/one" \
    --next "${common[@]}" --data gateway_result=1 "$u/gate/one" >"$work/run.out"
  local elapsed user sys peak
  read -r elapsed user sys peak <"$work/time.txt"
  echo "walk curl $(awk '{ s += $1 } END { printf "%.3f", s * 1000 }' "$work/run.out") - - - \
$(awk -v u="$user" -v s="$sys" 'BEGIN { printf "%.3f", u + s }') $peak" >>"$results"
}

# engine_pages TARGET: small pages into memory through the engine alone (no link walk);
# appends "page TARGET ms - - - - -", ms per page.
engine_pages() {
  local cmd=("$native_engine")
  [ "$1" = wine ] && cmd=(wine "$wine_engine")
  mkdir -p "$work/out"
  "${cmd[@]}" 127.0.0.1 "$port_nginx" /f/one/one.bin /small.html 50 "$work/out/" >"$work/run.out" 2>&1 ||
    { echo "engine pages $1 failed:" >&2; cat "$work/run.out" >&2; exit 1; }
  echo "page $1 $(sed -n 's/.*median_ms=\([0-9.]*\).*/\1/p' "$work/run.out") - - - - -" >>"$results"
}

[ -n "${QOR_BENCH_UI_ONLY:-}" ] && runs=0
# QOR_BENCH_PERF=1: one native download of the big file under perf record, nothing else
# (build/bench-perf.data, read with perf report -i).
if [ -n "${QOR_BENCH_PERF:-}" ]; then
  plugin perf native "$port_nginx" 0 big
  exit 0
fi
for i in $(seq "$runs"); do
  echo "run $i of $runs..." >&2
  for t in native wine; do
    plugin walk "$t" "$port_walk" 1 one
    plugin get-one "$t" "$port_nginx" 0 one
    plugin get-mid "$t" "$port_nginx" 0 mid
    plugin get-big "$t" "$port_nginx" 0 big
    plugin stop-flow "$t" "$port_flow" 0 big --stop-after-ms 1500
    plugin stop-stall "$t" "$port_stall" 0 big --stop-after-ms 1500
    engine_pages "$t"
  done
  curl_walk
  curl_get get-one /f/one/one.bin
  curl_get get-mid /f/mid/mid.bin
  curl_get get-big /f/big/big.bin
done
echo "message pump..." >&2
plugin ui wine "$port_nginx" 0 big --pump-probe --record "$work/ui.rec"
grep '^timing' "$work/run.err" | sed 's/^/ui: /' >&2
[ -n "${QOR_BENCH_UI_ONLY:-}" ] && { head -40 "$work/ui.rec" | cut -c1-150 >&2; exit 0; }

load_end=$(cut -d' ' -f1-3 /proc/loadavg)
awk -v runs="$runs" -v cores="$cores" -v load0="$load_start" -v load1="$load_end" -v big="$big" -v mid="$mid" -v one="$one" '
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
  gap[k] = gap[k] " " $6; cpu[k] = cpu[k] " " $7; if ($8 + 0 > peak[k]) peak[k] = $8 + 0; dgap[k] = dgap[k] " " $9 }
END {
  printf "QOR benchmark: %d cores, median of %d runs (max where noted); loopback nginx, simulator, curl in the same run\n", cores, runs
  printf "load average at the start %s, at the end %s (other work on the machine skews every figure)\n\n", load0, load1
  printf "%-26s %-7s %10s %8s %11s %8s %9s\n", "case", "client", "MB/s", "x curl", "CPU s/GiB", "x curl", "peak MB"
  split("get-mid get-big", cs, " "); names[1] = "16 MiB"; names[2] = sprintf("%.0f MiB", big / 1048576)
  sz["get-mid"] = mid; sz["get-big"] = big
  for (c = 1; c <= 2; c++) {
    id = cs[c]; cm = sz[id] / 1e3 / median(link[id " curl"]); cc = median(cpu[id " curl"]) / (sz[id] / 1073741824)
    n = split("curl native wine", who, " ")
    for (w = 1; w <= n; w++) {
      k = id " " who[w]
      if (who[w] == "curl") { mbs = cm; cpg = cc }
      else {
        mbs = sz[id] / 1e3 / median(last[k])
        # the process CPU less that of a run that only walks (same start-up), per GiB
        cpg = (median(cpu[k]) - median(cpu["walk " who[w]])) / (sz[id] / 1073741824)
      }
      printf "%-26s %-7s %10.1f %8.2f %11.2f %8.2f %9.1f\n", "download " names[c], who[w], mbs, mbs / cm, cpg, (cc > 0 ? cpg / cc : 0), peak[k] / 1024
    }
  }
  printf "\n%-26s %-7s %10s %8s %11s\n", "case", "client", "ms", "x curl", "ms/request"
  cw = median(link["walk curl"])
  n = split("curl native wine", who, " ")
  for (w = 1; w <= n; w++) {
    v = median(link["walk " who[w]])
    printf "%-26s %-7s %10.2f %8.2f %11.2f\n", "link walk (6 requests)", who[w], v, v / cw, v / 6
  }
  for (w = 2; w <= 3; w++)
    printf "%-26s %-7s %10.2f\n", "one page, engine alone", who[w], median(link["page " who[w]])
  printf "\n%-26s %-7s %10s %8s\n", "case", "client", "median ms", "max ms"
  split("stop-flow stop-stall", ss, " "); split("stop, data flowing|stop, server stalled", sn, "|")
  for (c = 1; c <= 2; c++) for (w = 2; w <= 3; w++) {
    k = ss[c] " " who[w]
    printf "%-26s %-7s %10.2f %8.2f\n", sn[c], who[w], median(stop[k]), maxof(stop[k])
  }
  printf "%-26s %-7s %10s %8.2f\n", "pump gap, whole link", "wine", "-", maxof(gap["ui wine"])
  printf "%-26s %-7s %10s %8.2f\n", "pump gap, in the download", "wine", "-", maxof(dgap["ui wine"])
  printf "\n%-26s %-7s %10s %10s\n", "peak memory", "client", "1 MiB", names[2]
  for (w = 2; w <= 3; w++)
    printf "%-26s %-7s %9.1fM %9.1fM\n", "download to disk", who[w], peak["get-one " who[w]] / 1024, peak["get-big " who[w]] / 1024
  printf "\nMB/s of the plugin: the file size over the time from the download'\''s \"Connecting to\" status to the end of\n"
  printf "PlgGetDirectLink; curl: its time_total. CPU: user + system of the client process (under Wine plus the\n"
  printf "Wine server'\''s), less a walk-only run of the same client. Stop: from ProgStatus first answering 0 to the end\n"
  printf "of PlgGetDirectLink. Link walk: PlgGetDirectLink handing the link back, against the sum of curl'\''s time_total.\n"
  printf "One page: a 2.7 KB page into memory through the transfer engine alone, connect to close.\n"
  printf "Pump gap: the longest time between two message-pump runs of the calling thread (a message posted to the\n"
  printf "host'\''s window and answered), over the whole PlgGetDirectLink and from the download'\''s connect to its end.\n"
}' "$results"
