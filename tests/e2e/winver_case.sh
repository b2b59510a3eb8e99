#!/bin/sh
# One scenario of the Windows build in a prefix of another Windows version (winver_prefix.sh),
# played by the end-to-end runner as any other case, and then the plugin's whole life in the
# host's record: loaded and initialised, the link calls, PlgDestroy and the library unloaded.
#   winver_case.sh NAME WORK RUNNER RUNNER-ARGS...   (the runner's --work must be WORK)
name=$1
work=$2
shift 2
"$(dirname "$0")/run.sh" "$@"
rc=$?
[ $rc -eq 0 ] || exit $rc
record=$work/$name-win32-proxy/record.txt
for want in 'PlgInit	' 'PlgInit=	0' 'PlgGetDirectLink	' 'PlgDestroy=	0' 'unloaded'; do
  grep -q "^$want" "$record" || { echo "FAIL: no line '$want' in $record"; exit 1; }
done
echo "PASS: loaded, resolved, destroyed and unloaded"
