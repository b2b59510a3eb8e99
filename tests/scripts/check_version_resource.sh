#!/usr/bin/env bash
# Reads the version resource of a built DLL: file and product version are the tree's VERSION,
# and the description and copyright texts are there.
#   check_version_resource.sh DLL VERSION_FILE
set -uo pipefail
objcopy=${OBJCOPY:-i686-w64-mingw32-objcopy}
strings=${STRINGS:-i686-w64-mingw32-strings}
dll=$1
want=$(head -n 1 "$2")
tmp=$(mktemp)
trap 'rm -f "$tmp"' EXIT
"$objcopy" -O binary --only-section=.rsrc "$dll" "$tmp" || { echo "FAIL: no resource section in $dll"; exit 1; }
texts=$("$strings" -el "$tmp")
fail=0
# The string table holds each key followed by its value.
for key in FileVersion ProductVersion; do
  value=$(grep -A1 -x "$key" <<<"$texts" | sed -n 2p)
  [ "$value" = "$want" ] || { echo "FAIL: $key is '$value', expected '$want'"; fail=1; }
done
for key in FileDescription LegalCopyright ProductName OriginalFilename; do
  value=$(grep -A1 -x "$key" <<<"$texts" | sed -n 2p)
  [ -n "$value" ] || { echo "FAIL: no $key"; fail=1; }
done
grep -A1 -x OriginalFilename <<<"$texts" | grep -qx QOR.dll || { echo "FAIL: OriginalFilename is not QOR.dll"; fail=1; }
# The fixed part (VS_FIXEDFILEINFO, after its 0xFEEF04BD signature) carries the same numbers.
IFS=. read -r ma mi pa <<<"$want"
fixed=$(od -An -v -tx1 "$tmp" | tr -d ' \n' | grep -o 'bd04effe00000100.\{32\}' | head -n 1)
le16() { printf '%02x%02x' $(($1 & 255)) $(($1 >> 8)); }
expect="bd04effe00000100$(le16 "$mi")$(le16 "$ma")0000$(le16 "$pa")$(le16 "$mi")$(le16 "$ma")0000$(le16 "$pa")"
[ "$fixed" = "$expect" ] || { echo "FAIL: fixed version block '$fixed', expected '$expect'"; fail=1; }
[ $fail -eq 0 ] && echo "version resource: $want"
exit $fail
