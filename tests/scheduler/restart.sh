#!/usr/bin/env bash
# The host restart under Wine, with the reference host installed as Fetchwell.exe in a host
# folder whose name holds a blank, &, ^ and parentheses (and, in a Russian locale, where the
# Windows code page is 1251, Cyrillic letters), AutoConfig on and no plugin entry in the host's
# settings:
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
fail() { echo "FAIL ($name): $*"; status=1; }
status=0
rm -rf "$work"
mkdir -p "$work" || exit 1
[ -f "$WINEPREFIX/system.reg" ] || "$winerun" wineboot -i >/dev/null 2>&1
wineserver -w

# run_case NAME FOLDER (FOLDER in UTF-8; acp: the Windows code page of the locale Wine runs in).
run_case() {
  name=$1
  host="$work/$2"
  mkdir -p "$host" || exit 1
  cp "$refhost" "$host/Fetchwell.exe" && cp "$plugin" "$host/QOR.dll" || exit 1
  # The folder as Windows programs see it: hostu on their command line (Wine takes it from
  # UTF-8), hostw in the bytes of the Windows code page (the .args file, the plugin's files).
  hostu=$(winepath -w "$host/" 2>/dev/null)
  case $hostu in *\\) ;; *) hostu="$hostu\\" ;; esac
  hostw=$(printf '%s' "$hostu" | iconv -f UTF-8 -t "$acp")

  # A user's scheduler, switched off, with one entry of the user's.
  printf '[main]\r\nUseSheled=0\r\n[Schedule]\r\nitem0_active=1\r\nitem0_day=2\r\nitem0_event=0\r\nitem0_action=3\r\nitem0_actparam=notepad.exe\r\n' >"$host/Fetchwell.ini"
  # What the restarted host is started with (it gets no arguments from fwlrs.cmd).
  printf '%s\r\n' --record "${hostw}record2.txt" "${hostw}QOR.dll" "$hostw" about >"$host/Fetchwell.args"

  (cd "$host" && timeout 60 "$winerun" Fetchwell.exe --record "${hostu}record1.txt" "${hostu}QOR.dll" "$hostu" about) \
    >"$host.first.out" 2>&1
  rc=$?
  timeout 60 wineserver -w
  announce=$(printf '\xd1\xe5\xe9\xf7\xe0\xf1 \xef\xeb\xe0\xed\xe8\xf0\xee\xe2\xf9\xe8\xea FWL')
  r1="$host/record1.txt"
  [ "$rc" -eq 0 ] || fail "first start ended with exit code $rc"
  grep -q "^PlgInit	" "$r1" || fail "first start: no PlgInit"
  grep -q "^PlgInit=" "$r1" && fail "first start: PlgInit returned instead of ending the process"
  grep -q "^unloaded" "$r1" && fail "first start: the host unloaded the plugin itself"
  grep -aq "^AddLog	$announce" "$r1" || fail "first start: no announcement"

  # The action as the host stores it: two double quotes, the host folder, then the 27
  # characters getdir.cmd" "%saveto%"|3|1" (the last quote closes the value's outer pair).
  act="\"\"${hostw}"'getdir.cmd" "%saveto%"|3|1"'
  want=$(printf '[main]\r\nUseSheled = 1\r\n[Schedule]\r\nitem0_active = 0\r\nitem0_day = 2\r\nitem0_event = 0\r\nitem0_action = 3\r\nitem0_actparam = notepad.exe\r\nitem1_active = 1\r\nitem1_day = 0\r\nitem1_event = 1\r\nitem1_time = 0\r\nitem1_eventparam = \r\nitem1_action = 0\r\nitem1_actparam = %s\r\nitem1_onetime = 0\r\n' "$act"; echo x)
  got=$(cat "$host/Fetchwell.ini"; echo x)
  [ "$got" = "$want" ] || { fail "settings after the restart differ"; diff <(echo "$want") <(echo "$got"); }
  [ "$(cat "$host/getdir.cmd"; echo x)" = "$(printf '@chcp 1251\r\n@echo %%1>output_dir\r\nx')" ] || fail "getdir.cmd differs"
  fwlrs=$(printf '@echo Restarting FWL ...\r\n:_begin\r\n@for /F "usebackq tokens=2" %%%%a in (`"tasklist|find /i "%%2""`) do @if %%%%a==%%2 (ping -n 1 127.0.0.1|find /i "#"&goto _begin)\r\n@start "" %%1\r\nx')
  [ "$(cat "$host/fwlrs.cmd"; echo x)" = "$fwlrs" ] || fail "fwlrs.cmd differs"
  grep -q "Restarting FWL ..." "$host.first.out" || fail "fwlrs.cmd did not run"

  r2="$host/record2.txt"
  if [ -f "$r2" ]; then
    echo "$name: the restart script started the host again"
  else
    echo "$name: the restart script did not start the host again; its output:"
    sed 's/^/  | /' "$host.first.out"
    echo "starting the host with the script's last line on its own"
    sed -n 4p "$host/fwlrs.cmd" >"$host/line4.cmd"
    # The same arguments as fwlrs.cmd gets (the path has blanks, so Wine puts it in quotes).
    (cd "$host" && timeout 60 "$winerun" cmd /c line4.cmd "${hostu}Fetchwell.exe" 1) >"$host.line4.out" 2>&1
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
}

acp=CP1252
run_case plain "host a&b^c(d) x"
# Cyrillic needs Wine in a Russian locale (code page 1251); the locale is compiled here when the
# system has none.
loc="$work/locale"
if mkdir -p "$loc" && localedef -i ru_RU -f UTF-8 "$loc/ru_RU.UTF-8" >/dev/null 2>&1; then
  export LOCPATH=$loc
  { export LC_ALL=ru_RU.UTF-8; } 2>/dev/null  # this shell itself does not see LOCPATH
  acp=CP1251
  run_case cyrillic "Папка хоста & (1)"
  { unset LOCPATH LC_ALL; } 2>/dev/null
else
  fail "no Russian locale for the Cyrillic host folder"
fi
[ $status -eq 0 ] && echo "restart: all checks passed"
exit $status
