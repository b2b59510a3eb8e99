#!/usr/bin/env bash
# Builds QOR.dll twice from clean trees, the second time from a copy of the sources in
# another folder, and compares the two DLLs byte for byte (as built and stripped). A time
# stamp or a build path in the image shows up here as a difference.
#   tests/scripts/reproducible_build.sh [WORKDIR]      (default build/repro)
set -euo pipefail
root=$(cd "$(dirname "$0")/../.." && pwd)
work=$(realpath -m "${1:-$root/build/repro}")
jobs=${QOR_TEST_JOBS:-$(nproc)}
half=$(( jobs > 1 ? jobs / 2 : 1 ))
strip=${STRIP:-i686-w64-mingw32-strip}
objdump=${OBJDUMP:-i686-w64-mingw32-objdump}

rm -rf "$work"
mkdir -p "$work/src"
# The sources as they are in the checkout (uncommitted changes too), without build trees.
tar -C "$root" --exclude=./build --exclude=./.git -cf - . | tar -C "$work/src" -xf -

one() {  # source dir, build dir
  (cd "$1" && cmake --preset win32 -B "$2" >"$2.log" 2>&1 && cmake --build "$2" --target QOR -j "$half" >>"$2.log" 2>&1) ||
    { echo "FAIL: the build in $2 failed; its log: $2.log"; tail -n 20 "$2.log"; return 1; }
}
start=$SECONDS
one "$root" "$work/a" & a=$!
one "$work/src" "$work/b" & b=$!
ok=1
wait $a || ok=0
wait $b || ok=0
[ $ok = 1 ] || exit 1
echo "two clean builds of QOR.dll in $((SECONDS - start)) s"

fail=0
if cmp -s "$work/a/QOR.dll" "$work/b/QOR.dll"; then
  echo "as built: identical ($(stat -c %s "$work/a/QOR.dll") bytes, sha256 $(sha256sum <"$work/a/QOR.dll" | cut -c1-16)...)"
else
  fail=1
  echo "FAIL: the two builds of QOR.dll differ ($work/a/QOR.dll, $work/b/QOR.dll)"
  cmp -l "$work/a/QOR.dll" "$work/b/QOR.dll" | head -n 10
  diff <("$objdump" -h "$work/a/QOR.dll" | tail -n +3) <("$objdump" -h "$work/b/QOR.dll" | tail -n +3) | head -n 20 || true
fi
# strip writes the current time into the image unless SOURCE_DATE_EPOCH says otherwise; the
# release strips the same way.
SOURCE_DATE_EPOCH=0 "$strip" -o "$work/a/QOR-stripped.dll" "$work/a/QOR.dll"
sleep 1
SOURCE_DATE_EPOCH=0 "$strip" -o "$work/b/QOR-stripped.dll" "$work/b/QOR.dll"
if cmp -s "$work/a/QOR-stripped.dll" "$work/b/QOR-stripped.dll"; then
  echo "stripped: identical ($(stat -c %s "$work/a/QOR-stripped.dll") bytes)"
else
  fail=1
  echo "FAIL: the stripped DLLs differ"
fi
# Equal bytes could still hold a time stamp when both were made within one second.
for f in "$work/a/QOR.dll" "$work/a/QOR-stripped.dll"; do
  stamp=$("$objdump" -p "$f" | awk -F'\t+' '/^Time\/Date\t/ {print $2}')
  [ "$stamp" = "Thu Jan  1 00:00:00 1970" ] || { fail=1; echo "FAIL: $(basename "$f") carries the time stamp '$stamp'"; }
done
# A build path would survive as text even where the bytes happen to agree.
for p in "$root" "$work"; do
  if grep -qaF "$p" "$work/a/QOR.dll"; then fail=1; echo "FAIL: QOR.dll holds the path $p"; fi
done
[ $fail = 0 ] && echo "QOR.dll is reproducible"
exit $fail
