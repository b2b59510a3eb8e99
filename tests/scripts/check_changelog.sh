#!/usr/bin/env bash
# Holds CHANGELOG.md to VERSION: every release heading reads "## X.Y.Z (YYYY-MM-DD)" or
# "## X.Y.Z (not released yet)", newest first, and the newest is the version being built.
#   check_changelog.sh CHANGELOG VERSION_FILE
set -uo pipefail
log=$1
want=$(head -n 1 "$2")
fail=0
prev=
first=
while IFS= read -r line; do
  if [[ ! $line =~ ^##\ ([0-9]+)\.([0-9]+)\.([0-9]+)\ \((([0-9]{4}-[0-9]{2}-[0-9]{2})|not\ released\ yet)\)$ ]]; then
    echo "FAIL: heading '$line' is not '## X.Y.Z (YYYY-MM-DD)' or '## X.Y.Z (not released yet)'"
    fail=1
    continue
  fi
  v="${BASH_REMATCH[1]}.${BASH_REMATCH[2]}.${BASH_REMATCH[3]}"
  key=$(printf '%05d%05d%05d' "${BASH_REMATCH[1]}" "${BASH_REMATCH[2]}" "${BASH_REMATCH[3]}")
  if [ -z "$first" ]; then
    first=$v
  elif [[ ! $key < $prev ]]; then
    echo "FAIL: $v stands below a release that is not newer than it"
    fail=1
  fi
  if [ -n "$first" ] && [ "$v" != "$first" ] && [[ $line == *"not released yet"* ]]; then
    echo "FAIL: $v is not the newest release but says it is not released yet"
    fail=1
  fi
  prev=$key
done < <(grep '^## ' "$log")
[ -n "$first" ] || { echo "FAIL: $log has no release heading"; exit 1; }
[ "$first" = "$want" ] || { echo "FAIL: the newest section of $log is $first, VERSION says $want"; fail=1; }
[ $fail -eq 0 ] && echo "changelog: newest section $first"
exit $fail
