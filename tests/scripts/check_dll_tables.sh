#!/usr/bin/env bash
# Reads the built QOR.dll: PE32 i386, exactly the five exports with ordinals 1-5 in order,
# each a stdcall function removing its own arguments, and imports of Windows system DLLs only.
set -uo pipefail
objdump=${OBJDUMP:-i686-w64-mingw32-objdump}
dll=$1
fail=0
bad() { echo "FAIL: $*"; fail=1; }

headers=$("$objdump" -p "$dll") || { echo "FAIL: cannot read $dll"; exit 1; }
grep -q 'file format pei-i386' <<<"$headers" || bad "not a pei-i386 image"
grep -Eq '^Magic[[:space:]]+010b[[:space:]]+\(PE32\)' <<<"$headers" || bad "not PE32"

# Export table: "[   0] +base[   1] 1d60 Export RVA" rows and the name table rows.
ordinals=$(sed -n '/^\[Ordinal\/Name Pointer\] Table/,/^$/p' <<<"$headers" | grep -E '^\s*\[\s*[0-9]+\]\s+\S+$')
names=$(sed -E 's/^\s*\[\s*[0-9]+\]\s+//' <<<"$ordinals" | tr '\n' ' ')
expected="PlgDestroy PlgGetAbout PlgGetDirectLink PlgGetOptions PlgInit "
[ "$names" = "$expected" ] || bad "export names are '$names', expected '$expected'"
base=$(grep -m1 -E 'Ordinal Base' <<<"$headers" | grep -oE '[0-9]+$')
[ "$base" = 1 ] || bad "ordinal base is '$base', expected 1"
count=$(grep -cE '^\s*\[\s*[0-9]+\] \+base\[\s*[0-9]+\]' <<<"$headers")
[ "$count" = 5 ] || bad "export address table has $count entries, expected 5"

# Each export is a stdcall function: its first return pops 4 bytes per argument.
image_base=$((16#$(grep -E '^ImageBase' <<<"$headers" | awk '{print $2}')))
declare -A pops=([PlgDestroy]=none [PlgGetAbout]=none [PlgGetDirectLink]=0x4 [PlgGetOptions]=none [PlgInit]=0x20)
i=1
for name in $expected; do
  rva=$(grep -E "^\s*\[\s*[0-9]+\] \+base\[\s*$i\]" <<<"$headers" | sed -E 's/.*\+base\[\s*[0-9]+\]\s+([0-9a-fA-F]+).*/\1/')
  addr=$(printf '%x' $((image_base + 16#$rva)))
  ret=$("$objdump" -d --no-show-raw-insn --start-address=0x$addr --stop-address=0x$(printf '%x' $((16#$addr + 4096))) "$dll" |
        grep -m1 -E '\sret' | awk '{print $NF}')
  want=${pops[$name]}
  if [ "$want" = none ]; then
    [ "$ret" = ret ] || bad "$name (ordinal $i) returns with '$ret', expected a plain ret"
  else
    [ "$ret" = "\$$want" ] || bad "$name (ordinal $i) returns with '$ret', expected ret \$$want"
  fi
  i=$((i + 1))
done

# Imports: Windows system DLLs only (no libgcc, libstdc++ or winpthread).
allowed='^(KERNEL32|USER32|GDI32|SHELL32|WSOCK32|MSVCRT|ADVAPI32|COMCTL32|OLE32)\.DLL$'
while read -r lib; do
  up=$(tr '[:lower:]' '[:upper:]' <<<"$lib")
  [[ $up =~ $allowed ]] || bad "imports $lib"
done < <(grep -E '^\s*DLL Name:' <<<"$headers" | awk '{print $3}')

[ $fail -eq 0 ] && echo "QOR.dll tables: ok"
exit $fail
