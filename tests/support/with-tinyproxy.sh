#!/usr/bin/env bash
# Runs a command with a tinyproxy of its own on a free loopback port, then stops it.
# The command finds the proxy in QOR_TEST_PROXY_PORT. Every wait is bounded.
set -u
dir=$(mktemp -d "${TMPDIR:-/tmp}/qor-tinyproxy.XXXXXX")
pid=
cleanup() {
  [ -n "$pid" ] && kill "$pid" 2>/dev/null && wait "$pid" 2>/dev/null
  rm -rf "$dir"
}
trap cleanup EXIT

for attempt in 1 2 3 4 5 6 7 8; do
  port=$((20000 + RANDOM % 40000))
  cat >"$dir/tinyproxy.conf" <<CONF
Port $port
Listen 127.0.0.1
Timeout 30
MaxClients 8
Allow 127.0.0.1
LogLevel Error
LogFile "$dir/tinyproxy.log"
DisableViaHeader Yes
CONF
  tinyproxy -d -c "$dir/tinyproxy.conf" >"$dir/out.log" 2>&1 &
  pid=$!
  for _ in $(seq 50); do
    if ! kill -0 "$pid" 2>/dev/null; then break; fi
    if (exec 3<>"/dev/tcp/127.0.0.1/$port") 2>/dev/null; then
      QOR_TEST_PROXY_PORT=$port "$@"
      exit $?
    fi
    sleep 0.1
  done
  kill "$pid" 2>/dev/null
  wait "$pid" 2>/dev/null
  pid=
done
echo "tinyproxy did not start" >&2
cat "$dir/out.log" >&2
exit 1
