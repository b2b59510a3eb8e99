#!/usr/bin/env bash
# Starts a loopback origin (nginx, which also serves data.bin and small.txt) and a real HTTP
# proxy (tinyproxy) on free ports, runs the
# given test command with their ports in QOR_ORIGIN_PORT and QOR_PROXY_PORT, and stops both.
# Usage: run.sh WORKDIR COMMAND [ARGS...]
set -u
work=$1
shift
rm -rf "$work"
mkdir -p "$work"
work=$(cd "$work" && pwd)

for tool in nginx tinyproxy; do
  command -v "$tool" >/dev/null 2>&1 || [ -x "/usr/sbin/$tool" ] || { echo "missing: $tool (run tools/bootstrap.sh)" >&2; exit 1; }
done
NGINX=$(command -v nginx || echo /usr/sbin/nginx)
TINYPROXY=$(command -v tinyproxy || echo /usr/sbin/tinyproxy)

pids=()
cleanup() {
  for p in "${pids[@]}"; do kill "$p" 2>/dev/null; done
  for p in "${pids[@]}"; do wait "$p" 2>/dev/null; done
}
trap cleanup EXIT

listening() { (exec 3<>"/dev/tcp/127.0.0.1/$1") 2>/dev/null; }

# Waits up to 5 s for a port to accept connections while the process lives.
wait_listening() {  # pid port
  for _ in $(seq 50); do
    kill -0 "$1" 2>/dev/null || return 1
    listening "$2" && return 0
    sleep 0.1
  done
  return 1
}

# A port in the dynamic range that nothing on loopback answers on yet.
free_port() {
  local p
  for _ in $(seq 50); do
    p=$((20000 + RANDOM % 40000))
    listening "$p" || { echo "$p"; return 0; }
  done
  return 1
}

start_origin() {
  local port=$1
  mkdir -p "$work/nginx"
  cat >"$work/nginx/nginx.conf" <<CONF
worker_processes 1;
daemon off;
pid $work/nginx/nginx.pid;
error_log $work/nginx/error.log;
events { worker_connections 16; }
http {
  access_log $work/nginx/access.log;
  client_body_temp_path $work/nginx/body;
  proxy_temp_path $work/nginx/proxy;
  fastcgi_temp_path $work/nginx/fastcgi;
  uwsgi_temp_path $work/nginx/uwsgi;
  scgi_temp_path $work/nginx/scgi;
  server {
    listen 127.0.0.1:$port;
    default_type text/plain;
    # What the origin saw: the proxy names itself in Via.
    location = /via { return 200 "via=\$http_via\n"; }
    # Files for downloads: whole, in ranges (206), past the end (416), kept alive.
    location / { root $work/www; }
  }
}
CONF
  mkdir -p "$work/www"
  # The numbers 1, 2, 3, ... one a line, cut at 300000 bytes: no two places of it look alike.
  seq 1 100000 | head -c 300000 >"$work/www/data.bin"
  printf 'small body\n' >"$work/www/small.txt"
  "$NGINX" -p "$work/nginx" -c "$work/nginx/nginx.conf" 2>>"$work/nginx/stderr" &
  origin_pid=$!
  pids+=("$origin_pid")
  wait_listening "$origin_pid" "$port"
}

start_proxy() {
  local port=$1
  cat >"$work/tinyproxy.conf" <<CONF
Port $port
Listen 127.0.0.1
Timeout 30
MaxClients 8
Allow 127.0.0.1
ViaProxyName "qorproxy"
LogFile "$work/tinyproxy.log"
LogLevel Info
PidFile "$work/tinyproxy.pid"
CONF
  "$TINYPROXY" -d -c "$work/tinyproxy.conf" >>"$work/tinyproxy.stderr" 2>&1 &
  proxy_pid=$!
  pids+=("$proxy_pid")
  wait_listening "$proxy_pid" "$port"
}

started=
for attempt in 1 2 3; do
  origin_port=$(free_port) && proxy_port=$(free_port) && [ "$origin_port" != "$proxy_port" ] || continue
  if start_origin "$origin_port" && start_proxy "$proxy_port"; then started=1; break; fi
  cleanup
  pids=()
done
if [ -z "$started" ]; then
  echo "could not start the origin and the proxy on loopback" >&2
  cat "$work"/nginx/stderr "$work"/nginx/error.log "$work"/tinyproxy.stderr 2>/dev/null >&2
  exit 1
fi

export QOR_ORIGIN_PORT=$origin_port QOR_PROXY_PORT=$proxy_port QOR_TEST_TMP=$work
"$@"
rc=$?
if [ $rc -ne 0 ]; then
  echo "--- tinyproxy log" >&2; cat "$work/tinyproxy.log" >&2 2>/dev/null
  echo "--- origin access log" >&2; cat "$work/nginx/access.log" >&2 2>/dev/null
fi
exit $rc
