#!/usr/bin/env bash
# Downloads one 1 GiB file from a loopback nginx through the transfer engine (native build and
# Windows build under Wine) and through curl, in the same run, and prints the table: speed,
# CPU seconds and peak memory of each client, their ratios to curl, and the time of one small
# page into memory.
#   bench/run.sh            (QOR_BENCH_RUNS=3, QOR_BENCH_SIZE=1073741824 by default)
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
runs=${QOR_BENCH_RUNS:-3}
size=${QOR_BENCH_SIZE:-1073741824}
pages=${QOR_BENCH_PAGES:-50}

echo "building..." >&2
cmake -S "$root" -B "$root/build/bench-native" -G Ninja -DCMAKE_BUILD_TYPE=Release >/dev/null
cmake --build "$root/build/bench-native" --target qor_bench_transfer >/dev/null
(cd "$root" && cmake --preset win32 >/dev/null && cmake --build build/win32 --target qor_bench_transfer >/dev/null)
native_exe=$root/build/bench-native/bench/qor_bench_transfer
wine_exe=$root/build/win32/bench/qor_bench_transfer.exe

work=$(mktemp -d "${TMPDIR:-/tmp}/qor-bench.XXXXXX")
nginx_pid=
wineserver_pid=
xvfb_pid=
export WINEPREFIX=$root/build/bench-wineprefix
cleanup() {
  [ -n "$nginx_pid" ] && kill "$nginx_pid" 2>/dev/null && wait "$nginx_pid" 2>/dev/null
  if [ -n "$wineserver_pid" ]; then
    wineserver -k 2>/dev/null || true
    wait "$wineserver_pid" 2>/dev/null || true
  fi
  [ -n "$xvfb_pid" ] && kill "$xvfb_pid" 2>/dev/null && wait "$xvfb_pid" 2>/dev/null
  rm -rf "$work"
}
trap cleanup EXIT

mkdir -p "$work/www" "$work/tmp" "$work/out"
chmod 755 "$work" "$work/www"   # nginx's workers run as an unprivileged user
truncate -s "$size" "$work/www/big.bin"
head -c 2048 /dev/urandom | base64 >"$work/www/small.html"

# nginx on a free loopback port.
for attempt in 1 2 3 4 5 6 7 8; do
  port=$((20000 + RANDOM % 40000))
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
  server { listen 127.0.0.1:$port; root $work/www; }
}
CONF
  nginx -c "$work/nginx.conf" -p "$work" >/dev/null 2>&1 &
  nginx_pid=$!
  up=
  for _ in $(seq 50); do
    kill -0 "$nginx_pid" 2>/dev/null || break
    if curl -sf -o /dev/null "http://127.0.0.1:$port/small.html"; then up=1; break; fi
    sleep 0.1
  done
  [ -n "$up" ] && break
  kill "$nginx_pid" 2>/dev/null; wait "$nginx_pid" 2>/dev/null || true
  nginx_pid=
done
[ -n "$nginx_pid" ] || { echo "nginx did not start" >&2; exit 1; }

# An X server for the host's windows of the Windows build (under Wine windows need one).
for n in $(seq 90 120); do
  [ -e "/tmp/.X11-unix/X$n" ] || [ -e "/tmp/.X$n-lock" ] && continue
  Xvfb ":$n" -screen 0 1024x768x24 -nolisten tcp >/dev/null 2>&1 &
  xvfb_pid=$!
  for _ in $(seq 50); do [ -e "/tmp/.X11-unix/X$n" ] && break; sleep 0.1; done
  if kill -0 "$xvfb_pid" 2>/dev/null; then export DISPLAY=":$n"; break; fi
  xvfb_pid=
done
[ -n "$xvfb_pid" ] || { echo "Xvfb did not start" >&2; exit 1; }

# One Wine server of its own for the whole run, so that its start is not measured and its
# CPU time can be read.
[ -d "$WINEPREFIX" ] || WINEDEBUG=-all wineboot -i >/dev/null 2>&1
wineserver -k 2>/dev/null || true
wineserver -f -p >/dev/null 2>&1 &
wineserver_pid=$!
sleep 0.5
WINEDEBUG=-all wine cmd /c exit >/dev/null 2>&1 || true   # warm the prefix up

ticks=$(getconf CLK_TCK)
server_cpu() { awk -v t="$ticks" '{ printf "%.2f", ($14 + $15) / t }' "/proc/$wineserver_pid/stat"; }

# run NAME COMMAND...: one measured run; appends "name MBps cpu peakMB pagems serverCpu" to results.
run() {
  local name=$1
  shift
  local before after
  before=$(server_cpu)
  /usr/bin/time -f "%e %U %S %M" -o "$work/time.txt" "$@" >"$work/run.txt" 2>&1 || {
    echo "$name failed:" >&2
    cat "$work/run.txt" >&2
    exit 1
  }
  after=$(server_cpu)
  local elapsed user sys peak mbps page
  read -r elapsed user sys peak <"$work/time.txt"
  if [ "$name" = curl ]; then
    mbps=$(awk '{ printf "%.1f", $1 / 1e6 / $2 }' "$work/run.txt")
    page=-
  else
    mbps=$(sed -n 's/.*MBps=\([0-9.]*\).*/\1/p' "$work/run.txt")
    page=$(sed -n 's/.*median_ms=\([0-9.]*\).*/\1/p' "$work/run.txt")
  fi
  echo "$name $mbps $(awk -v u="$user" -v s="$sys" 'BEGIN { printf "%.2f", u + s }') \
$(awk -v k="$peak" 'BEGIN { printf "%.1f", k / 1024 }') $page \
$(awk -v a="$before" -v b="$after" 'BEGIN { printf "%.2f", b - a }')" >>"$work/results"
  rm -f "$work/out/"*
}

url=http://127.0.0.1:$port
for i in $(seq "$runs"); do
  echo "run $i of $runs..." >&2
  run curl curl -s -o "$work/out/curl.bin" -w '%{size_download} %{time_total}\n' "$url/big.bin"
  run engine-native "$native_exe" 127.0.0.1 "$port" /big.bin /small.html "$pages" "$work/out/"
  run engine-wine env WINEDEBUG=-all wine "$wine_exe" 127.0.0.1 "$port" /big.bin /small.html "$pages" "$work/out/"
done

# Medians per client, ratios to curl.
awk -v size="$size" -v runs="$runs" '
function median(list, n,   i, j, t, a) {
  n = split(list, a, " ")
  for (i = 1; i <= n; i++) for (j = i + 1; j <= n; j++) if (a[j] + 0 < a[i] + 0) { t = a[i]; a[i] = a[j]; a[j] = t }
  return a[int((n + 1) / 2)]
}
{ mb[$1] = mb[$1] " " $2; cpu[$1] = cpu[$1] " " $3; if ($4 + 0 > peak[$1]) peak[$1] = $4; page[$1] = page[$1] " " $5; srv[$1] = srv[$1] " " $6 }
END {
  printf "%.0f MiB from nginx on loopback, median of %d runs\n\n", size / 1048576, runs
  printf "%-14s %9s %8s %10s %9s %9s %12s %14s\n", "client", "MB/s", "CPU s", "peak MB", "MB/s/curl", "CPU/curl", "page ms", "wineserver s"
  cm = median(mb["curl"]); cc = median(cpu["curl"])
  n = split("curl engine-native engine-wine", order, " ")
  for (k = 1; k <= n; k++) {
    c = order[k]
    m = median(mb[c]); u = median(cpu[c]); p = median(page[c]); s = median(srv[c])
    printf "%-14s %9.1f %8.2f %10.1f %9.2f %9.2f %12s %14s\n", c, m, u, peak[c], m / cm, (cc > 0 ? u / cc : 0), p, (c == "engine-wine" ? s : "-")
  }
  printf "\npage ms: one small page (2.7 KB) into memory, connect to close, median of %s batches of ten.\n", "'"$pages"'"
  printf "CPU s: user + system of the client process; wineserver s: the Wine server'\''s CPU during the Wine runs.\n"
  printf "The Windows build runs with the host'\''s windows present (progress display as in the host).\n"
}' "$work/results"
