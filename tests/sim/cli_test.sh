#!/usr/bin/env bash
# The simulator as a program: it prints where it listens, serves curl as proxy and as origin,
# prints the CRC-32 that a downloaded copy has, records requests, and stops when its standard
# input is closed or on SIGTERM.
set -u
sim=$1 scn=$2 dir=$3
rm -rf "$dir" && mkdir -p "$dir"
fail() { echo "FAIL: $*"; exit 1; }

start() {  # starts the simulator with a pipe on its stdin; sets port and pid
  coproc SIM { exec "$sim" --log "$dir/requests.log" --max-seconds 60 "$scn" 2>"$dir/stderr"; }
  pid=$SIM_PID
  read -r -t 10 line <&"${SIM[0]}" || fail "no listening line"
  [[ $line =~ ^listening\ on\ 127\.0\.0\.1:([0-9]+)$ ]] || fail "first line: $line"
  port=${BASH_REMATCH[1]}
  read -r -t 10 fileline <&"${SIM[0]}" || fail "no file line"
}

start
crc=$("$sim" --describe "$scn" | awk '$1 == "file" && $2 == "x1" {print $6}')
[[ $fileline == "file x1 data.bin 123457 crc32 $crc" ]] || fail "file line: $fileline (describe: $crc)"

curl -sS -x "127.0.0.1:$port" -o "$dir/proxy.bin" http://dl2.haulbay.example/f/x1/data.bin || fail "curl as proxy"
curl -sS -H 'Host: dl2.haulbay.example' -H 'Range: bytes=100000-' -o "$dir/tail.bin" \
  "http://127.0.0.1:$port/f/x1/data.bin" || fail "curl as origin"
[ "$("$sim" --crc32 "$dir/proxy.bin")" = "$crc" ] || fail "the proxied copy has another CRC-32"
[ "$(stat -c %s "$dir/tail.bin")" = 23457 ] || fail "the ranged copy has $(stat -c %s "$dir/tail.bin") bytes"
cmp -s <(tail -c 23457 "$dir/proxy.bin") "$dir/tail.bin" || fail "the ranged copy is not the file's tail"
version=$(curl -sS -x "127.0.0.1:$port" http://system.haulbay.example/api/get_downloader_version.php)
[ "$version" = 0.9.9.206 ] || fail "version: $version"

# Closing standard input stops it.
exec {SIM[1]}>&-
for _ in $(seq 100); do kill -0 "$pid" 2>/dev/null || break; sleep 0.05; done
kill -0 "$pid" 2>/dev/null && { kill "$pid"; fail "still running after its stdin was closed"; }
wait "$pid" || fail "exit status $? after stdin closed"
grep -q 'standard input closed' "$dir/stderr" || fail "stderr: $(cat "$dir/stderr")"

# The log shows the proxied request line with its CR LF and the origin-form one.
grep -qx '### 1 download#1 local=127.0.0.1:'"$port"' peer=127.0.0.1:[0-9]*' "$dir/requests.log" || fail "log header"
grep -qx 'GET http://dl2.haulbay.example/f/x1/data.bin HTTP/1.1\\r\\n' "$dir/requests.log" || fail "log: proxy line"
grep -qx 'Range: bytes=100000-\\r\\n' "$dir/requests.log" || fail "log: range line"

# SIGTERM stops it too.
start
kill -TERM "$pid"
for _ in $(seq 100); do kill -0 "$pid" 2>/dev/null || break; sleep 0.05; done
kill -0 "$pid" 2>/dev/null && { kill -KILL "$pid"; fail "still running after SIGTERM"; }
grep -q 'stop signal' "$dir/stderr" || fail "stderr after SIGTERM: $(cat "$dir/stderr")"

# A broken scenario is refused with its line.
printf 'file a name=x\n' >"$dir/bad.scn"
msg=$("$sim" "$dir/bad.scn" 2>&1 </dev/null) && fail "a broken scenario was accepted"
[[ $msg == "$dir/bad.scn:1: "* ]] || fail "error message: $msg"
echo "PASS"
