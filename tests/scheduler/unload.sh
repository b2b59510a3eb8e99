#!/usr/bin/env bash
# The library's unload in the two ways a host lets the plugin go, each time with the socket
# library started and the scheduler entry still to be written (a user's scheduler, switched
# off, with one entry of the user's):
#  free: the host releases the library (FreeLibrary; dlclose natively) after PlgInit returned;
#  exit: the host ends inside PlgInit through the plugin's restart (Windows build only: natively
#        the process ends without unloading anything).
# Both write the entry into the settings file and getdir.cmd, byte for byte, and end in time.
# After FreeLibrary the socket library has been cleaned up; when the process ends it is left
# alone (the witness library, let go after the plugin, still finds it started).
# usage: unload.sh HOST PROBE WITNESS|- WORKDIR [EMULATOR]
set -u
host=$1 probe=$2 witness=$3 work=$4 emulator=${5:-}
status=0
fail() { echo "FAIL ($name): $*"; status=1; }
rm -rf "$work"
mkdir -p "$work" || exit 1
exe=Fetchwell
[ -n "$emulator" ] && exe=Fetchwell.exe

settings='[main]\r\nUseSheled=0\r\n[Schedule]\r\nitem0_active=1\r\nitem0_day=2\r\nitem0_event=0\r\nitem0_action=3\r\nitem0_actparam=notepad.exe\r\n'
# hostw: the host folder as the plugin sees it (Z: form under Wine).
expected() {
  local act="\"\"${hostw}"'getdir.cmd" "%saveto%"|3|1"'
  printf '[main]\r\nUseSheled = 1\r\n[Schedule]\r\nitem0_active = 0\r\nitem0_day = 2\r\nitem0_event = 0\r\nitem0_action = 3\r\nitem0_actparam = notepad.exe\r\nitem1_active = 1\r\nitem1_day = 0\r\nitem1_event = 1\r\nitem1_time = 0\r\nitem1_eventparam = \r\nitem1_action = 0\r\nitem1_actparam = %s\r\nitem1_onetime = 0\r\nx' "$act"
}

# run_case NAME ARG4: the host copied into its own folder as the host program, then run there.
run_case() {
  name=$1
  dir="$work/$name"
  mkdir -p "$dir" && cp "$host" "$dir/$exe" || exit 1
  hostw="$dir/"
  [ -n "$emulator" ] && hostw="Z:${dir//\//\\}\\"
  printf "$settings" >"$dir/Fetchwell.ini"
  (cd "$dir" && timeout 60 $emulator "./$exe" "$name" "$probe" "$dir" "$2") >"$dir.out" 2>&1
  rc=$?
  out=$(tr -d '\r' <"$dir.out")
  [ "$rc" -ne 124 ] || fail "the host did not end within 60 s"
  [ "$(cat "$dir/Fetchwell.ini"; echo x)" = "$(expected)" ] || {
    fail "settings file differs"
    diff <(expected) "$dir/Fetchwell.ini"
  }
  [ "$(cat "$dir/getdir.cmd" 2>/dev/null; echo x)" = "$(printf '@chcp 1251\r\n@echo %%1>output_dir\r\nx')" ] ||
    fail "getdir.cmd missing or different"
}

run_case free 1
[ "$rc" -eq 0 ] || fail "exit code $rc"
grep -qx "unloaded" <<<"$out" || fail "the library stayed loaded"
grep -q "^AddLog" <<<"$out" && fail "logged: $(grep '^AddLog' <<<"$out")"
if [ -n "$emulator" ]; then
  grep -qx "socket library cleaned up" <<<"$out" || fail "socket library after FreeLibrary: $out"
fi

if [ -n "$emulator" ]; then
  run_case exit "$witness"
  [ "$rc" -eq 0 ] || fail "exit code $rc"
  grep -q "^PlgInit returned" <<<"$out" && fail "PlgInit returned instead of ending the process"
  announce=$(printf '\xd1\xe5\xe9\xf7\xe0\xf1 \xef\xeb\xe0\xed\xe8\xf0\xee\xe2\xf9\xe8\xea FWL')
  grep -aq "^AddLog	$announce" "$dir.out" || fail "no announcement: $out"
  [ -f "$dir/fwlrs.cmd" ] || fail "no fwlrs.cmd"
  [ "$(cat "$dir/witness.txt" 2>/dev/null)" = $'socket library still started\r' ] ||
    fail "socket library after the process end: $(cat "$dir/witness.txt" 2>/dev/null || echo '(no report)')"
else
  echo "exit: natively the process ends without unloading the library; not run"
fi
[ $status -eq 0 ] && echo "unload: all checks passed"
exit $status
