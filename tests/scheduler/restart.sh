#!/usr/bin/env bash
# The host restart under Wine, with the reference host installed as Fetchwell.exe in a host
# folder whose name holds a blank, &, ^ and parentheses, AutoConfig on and no plugin entry in
# the host's settings:
#  1. the first start ends with exit code 0 inside PlgInit, after the announcement;
#  2. the settings file then holds the entry, the folder holds getdir.cmd and fwlrs.cmd, byte
#     for byte, and fwlrs.cmd has been started;
#  3. the host is started again, by fwlrs.cmd where the command interpreter runs it through,
#     otherwise by its last line (the start of the host) on its own; that second start finds
#     the entry, does not restart and ends normally.
# usage: restart.sh REFHOST.exe QOR.dll WORKDIR WINE_RUN_SCRIPT WINEPREFIX
set -u
refhost=$1 plugin=$2 work=$3 winerun=$4
export WINEPREFIX=$5 WINEDEBUG=-all
fail() { echo "FAIL: $*"; status=1; }
status=0

rm -rf "$work"
host="$work/host a&b^c(d) x"
mkdir -p "$host" || exit 1
cp "$refhost" "$host/Fetchwell.exe" && cp "$plugin" "$host/QOR.dll" || exit 1
[ -f "$WINEPREFIX/system.reg" ] || "$winerun" wineboot -i >/dev/null 2>&1
wineserver -w
hostw=$(winepath -w "$host/" 2>/dev/null)
case $hostw in *\\) ;; *) hostw="$hostw\\" ;; esac

# A user's scheduler, switched off, with one entry of the user's.
printf '[main]\r\nUseSheled=0\r\n[Schedule]\r\nitem0_active=1\r\nitem0_day=2\r\nitem0_event=0\r\nitem0_action=3\r\nitem0_actparam=notepad.exe\r\n' >"$host/Fetchwell.ini"
# What the restarted host is started with (it gets no arguments from fwlrs.cmd).
printf '%s\r\n' --record "${hostw}record2.txt" "${hostw}QOR.dll" "$hostw" about >"$host/Fetchwell.args"

(cd "$host" && timeout 60 "$winerun" Fetchwell.exe --record "${hostw}record1.txt" "${hostw}QOR.dll" "$hostw" about) \
  >"$work/first.out" 2>&1
rc=$?
timeout 60 wineserver -w
announce=$(printf '\xd1\xe5\xe9\xf7\xe0\xf1 \xef\xeb\xe0\xed\xe8\xf0\xee\xe2\xf9\xe8\xea FWL')
r1="$host/record1.txt"
[ "$rc" -eq 0 ] || fail "first start ended with exit code $rc"
grep -q "^PlgInit	" "$r1" || fail "first start: no PlgInit"
grep -q "^PlgInit=" "$r1" && fail "first start: PlgInit returned instead of ending the process"
grep -q "^unloaded" "$r1" && fail "first start: the host unloaded the plugin itself"
grep -aq "^AddLog	$announce" "$r1" || fail "first start: no announcement"

act="\"\"${hostw}getdir.cmd\" \"%saveto%\"|3|1"
want=$(printf '[main]\r\nUseSheled = 1\r\n[Schedule]\r\nitem0_active = 0\r\nitem0_day = 2\r\nitem0_event = 0\r\nitem0_action = 3\r\nitem0_actparam = notepad.exe\r\nitem1_active = 1\r\nitem1_day = 0\r\nitem1_event = 1\r\nitem1_time = 0\r\nitem1_eventparam = \r\nitem1_action = 0\r\nitem1_actparam = %s\r\nitem1_onetime = 0\r\n' "$act"; echo x)
got=$(cat "$host/Fetchwell.ini"; echo x)
[ "$got" = "$want" ] || { fail "settings after the restart differ"; diff <(echo "$want") <(echo "$got"); }
[ "$(cat "$host/getdir.cmd"; echo x)" = "$(printf '@chcp 1251\r\n@echo %%1>output_dir\r\nx')" ] || fail "getdir.cmd differs"
fwlrs=$(printf '@echo Restarting FWL ...\r\n:_begin\r\n@for /F "usebackq tokens=2" %%%%a in (`"tasklist|find /i "%%2""`) do @if %%%%a==%%2 (ping -n 1 127.0.0.1|find /i "#"&goto _begin)\r\n@start "" %%1\r\nx')
[ "$(cat "$host/fwlrs.cmd"; echo x)" = "$fwlrs" ] || fail "fwlrs.cmd differs"
grep -q "Restarting FWL ..." "$work/first.out" || fail "fwlrs.cmd did not run"

r2="$host/record2.txt"
if [ -f "$r2" ]; then
  echo "the restart script started the host again"
else
  echo "the restart script did not start the host again; its output:"
  sed 's/^/  | /' "$work/first.out"
  echo "starting the host with the script's last line on its own"
  sed -n 4p "$host/fwlrs.cmd" >"$host/line4.cmd"
  printf '@call line4.cmd "%sFetchwell.exe" 1\r\n' "$hostw" >"$host/run4.cmd"
  (cd "$host" && timeout 60 "$winerun" cmd /c run4.cmd) >"$work/line4.out" 2>&1
  timeout 60 wineserver -w
fi
if [ ! -f "$r2" ]; then
  fail "the host was not started again"
else
  grep -q "^PlgInit=	0" "$r2" || fail "second start: PlgInit did not return"
  grep -aq "^AddLog	$announce" "$r2" && fail "second start: restarted again"
  grep -q "^unloaded" "$r2" || fail "second start: did not end normally"
  got2=$(cat "$host/Fetchwell.ini"; echo x)
  [ "$got2" = "$want" ] || fail "second start changed the settings"
fi
[ $status -eq 0 ] && echo "restart: all checks passed"
exit $status
