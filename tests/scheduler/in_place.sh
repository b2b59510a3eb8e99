#!/usr/bin/env bash
# A host whose settings file already holds the plugin's scheduler entry, exactly as the host
# stores it (entry_in_place.ini: two entries of the user's, the plugin's as entry 2, active, the
# scheduler on), started with the real plugin and AutoConfig on: PlgInit returns 0 without a
# restart and without a log line, the missing getdir.cmd is written, no fwlrs.cmd appears, the
# host ends normally, and the settings file is the same byte for byte.
# usage: in_place.sh REFHOST PLUGIN FIXTURE WORKDIR [EMULATOR]
set -u
refhost=$1 plugin=$2 fixture=$3 work=$4 emulator=${5:-}
status=0
fail() { echo "FAIL: $*"; status=1; }
rm -rf "$work"
host="$work/in place host"
mkdir -p "$host" || exit 1
exe=Fetchwell plug=libQOR.so
[ -n "$emulator" ] && exe=Fetchwell.exe plug=QOR.dll
cp "$refhost" "$host/$exe" && cp "$plugin" "$host/$plug" || exit 1
# The host folder as the plugin sees it, ending with its separator.
hostw="$host/"
[ -n "$emulator" ] && hostw="Z:${host//\//\\}\\"

settings=$(cat "$fixture"; echo x)
settings=${settings//'${HOSTDIR}'/"$hostw"}
printf '%s' "${settings%x}" >"$host/Fetchwell.ini"
cp "$host/Fetchwell.ini" "$work/settings.before"

(cd "$host" && timeout 60 $emulator "./$exe" --record "${hostw}record.txt" "${hostw}$plug" "$hostw" about) \
  >"$work/refhost.out" 2>&1
rc=$?
rec="$host/record.txt"
[ "$rc" -eq 0 ] || fail "the host ended with exit code $rc"
grep -q "^PlgInit=	0" "$rec" || fail "PlgInit did not return 0"
grep -q "^AddLog" "$rec" && fail "logged: $(grep -a '^AddLog' "$rec")"
grep -q "^unloaded" "$rec" || fail "the host did not end normally"
cmp -s "$work/settings.before" "$host/Fetchwell.ini" || {
  fail "the settings file changed"
  diff "$work/settings.before" "$host/Fetchwell.ini"
}
[ "$(cat "$host/getdir.cmd" 2>/dev/null; echo x)" = "$(printf '@chcp 1251\r\n@echo %%1>output_dir\r\nx')" ] ||
  fail "getdir.cmd missing or different"
[ -e "$host/fwlrs.cmd" ] && fail "fwlrs.cmd was written"
[ $status -eq 0 ] && echo "in place: all checks passed"
exit $status
