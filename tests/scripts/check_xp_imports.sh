#!/usr/bin/env bash
# Reads the import table of a built DLL and fails on any function that Windows XP SP3's
# system DLLs do not export (the list in xp_imports.txt), and on anything else that keeps an
# image from loading there: imports by ordinal, a delay-load table the list cannot vouch for,
# or a subsystem version above XP's 5.1.
#   check_xp_imports.sh DLL [ALLOWLIST]
set -uo pipefail
objdump=${OBJDUMP:-i686-w64-mingw32-objdump}
dll=$1
list=${2:-$(dirname "$0")/xp_imports.txt}
fail=0
bad() { echo "FAIL: $*"; fail=1; }

headers=$("$objdump" -p "$dll") || { echo "FAIL: cannot read $dll"; exit 1; }
[ -r "$list" ] || { echo "FAIL: cannot read $list"; exit 1; }

declare -A allowed=()
while read -r lib fn _; do
  [[ -z $lib || $lib == \#* ]] && continue
  allowed["${lib^^}.DLL $fn"]=1
done <"$list"

# The import rows: "DLL Name: X" opens a block, whose rows are "vma hint name".
count=0
lib=
while IFS= read -r line; do
  if [[ $line =~ ^[[:space:]]*([0-9a-fA-F]{8}[[:space:]]+){5}[0-9a-fA-F]{8}[[:space:]]*$ ]]; then
    lib=  # the directory row of the next DLL (or the table's end)
  elif [[ $line =~ DLL\ Name:\ (.+)$ ]]; then
    lib=${BASH_REMATCH[1]^^}
    lib=${lib%%[[:space:]]*}
  elif [[ -n $lib && $line =~ ^[[:space:]]+[0-9a-fA-F]+[[:space:]]+([0-9]+)[[:space:]]+(.*)$ ]]; then
    name=${BASH_REMATCH[2]%%[[:space:]]*}
    count=$((count + 1))
    if [[ -z $name || $name == "<none>" ]]; then
      bad "$lib: import by ordinal ${BASH_REMATCH[1]} (cannot be checked by name)"
    elif [[ -z ${allowed["$lib $name"]:-} ]]; then
      bad "$lib $name is not known to exist on Windows XP SP3 (see $(basename "$list"))"
    fi
  fi
done < <(sed -n '/^The Import Tables/,/^The Export Tables/p' <<<"$headers")

# Guard against a change of objdump's layout making the loop above read nothing.
[ "$count" -ge 20 ] || bad "read only $count imports from $dll"
grep -qi 'DLL Name: KERNEL32.dll' <<<"$headers" || bad "no KERNEL32.dll import block found"

# Delay-load imports are resolved at first call and are not in the table read above.
delay=$(grep -E '^Entry d ' <<<"$headers" | awk '{print $3}')
[[ -z $delay || $delay =~ ^0+$ ]] || bad "the image has a delay-load import table"

# XP's loader refuses images that ask for a newer subsystem than 5.1.
major=$(awk '/^MajorSubsystemVersion/ {print $2}' <<<"$headers")
minor=$(awk '/^MinorSubsystemVersion/ {print $2}' <<<"$headers")
if [[ -z $major || -z $minor ]] || ((major > 5 || (major == 5 && minor > 1))); then
  bad "subsystem version is '$major.$minor', Windows XP needs 5.1 or lower"
fi

[ $fail -eq 0 ] && echo "$(basename "$dll"): all $count imports exist on Windows XP SP3"
exit $fail
