#!/bin/sh
# Makes a Wine prefix that reports another Windows version, and checks that its programs see
# it: the smoke runs of the Windows build under Windows XP SP3 and Windows 10.
#   winver_prefix.sh WINE_RUN PREFIX VERSION EXPECTED
# VERSION is Wine's name for it (winxp, win10); EXPECTED what "cmd /c ver" must print for it.
winerun=$1
export WINEPREFIX=$2
version=$3
expected=$4
if [ ! -f "$WINEPREFIX/system.reg" ] || [ "$(cat "$WINEPREFIX/.qor-version" 2>/dev/null)" != "$version" ]; then
  rm -rf "$WINEPREFIX"
  "$winerun" wineboot -i >/dev/null 2>&1
  "$winerun" winecfg /v "$version" >/dev/null 2>&1
  wineserver -w
  echo "$version" >"$WINEPREFIX/.qor-version"
fi
said=$("$winerun" cmd /c ver 2>&1 | tr -d '\r' | grep -v '^$')
wineserver -w
case $said in
  *"$expected"*) echo "prefix $WINEPREFIX: $said" ;;
  *) echo "FAIL: the prefix set to $version reports '$said', not '$expected'"; exit 1 ;;
esac
