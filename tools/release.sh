#!/usr/bin/env bash
# Builds the release a Windows user installs: build/release/QOR-<version>.zip with the
# stripped QOR.dll, a short README.txt for the user, SHA256SUMS and SHA1SUMS (Windows XP's own
# tools know SHA-1, not SHA-256). The DLL comes from a clean
# build tree of its own and is checked before it is packed (the five exports, imports that
# Windows XP SP3 has, the version resource). The version is the file VERSION.
#
#   tools/release.sh
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
cd "$root"

bash tools/bootstrap.sh

version=$(head -n 1 VERSION)
out=build/release
tree=$out/tree
name=QOR-$version
stage=$out/$name
zipfile=$out/$name.zip
log=$out/build.log
jobs=${QOR_JOBS:-$(nproc)}

rm -rf "$tree" "$stage" "$zipfile" "$zipfile.sha256"
mkdir -p "$stage"
echo "== Building QOR.dll $version (clean tree $tree, log $log)"
if ! { cmake --preset win32 -B "$tree" && cmake --build "$tree" --target QOR -j "$jobs"; } >"$log" 2>&1; then
  tail -n 30 "$log"
  echo "release: the build failed; the whole log is $log" >&2
  exit 1
fi

# Without SOURCE_DATE_EPOCH strip would write the current time into the image's header.
SOURCE_DATE_EPOCH=0 i686-w64-mingw32-strip -o "$stage/QOR.dll" "$tree/QOR.dll"
echo "== Checking the stripped DLL"
tests/scripts/check_dll_tables.sh "$stage/QOR.dll"
tests/scripts/check_xp_imports.sh "$stage/QOR.dll"
tests/scripts/check_version_resource.sh "$stage/QOR.dll" VERSION

# The user's README with Windows line endings, so that Notepad shows its lines, and the UTF-8
# byte order mark, by which Notepad (from Windows XP on) shows its Russian quotes as such.
{ printf '\xef\xbb\xbf'; sed -e "s/@VERSION@/$version/g" -e 's/$/\r/' tools/release/README.txt; } >"$stage/README.txt"
(cd "$stage" && sha256sum QOR.dll README.txt | sed 's/$/\r/' >SHA256SUMS)
(cd "$stage" && sha1sum QOR.dll README.txt | sed 's/$/\r/' >SHA1SUMS)

# The archive is reproducible too: its entries carry the time of the commit (or of
# SOURCE_DATE_EPOCH), in a fixed order, without owner or other extra fields.
epoch=${SOURCE_DATE_EPOCH:-$(git log -1 --format=%ct 2>/dev/null || echo 946684800)}
touch -d "@$epoch" "$stage/QOR.dll" "$stage/README.txt" "$stage/SHA256SUMS" "$stage/SHA1SUMS"
(cd "$out" && TZ=UTC zip -q -X -D "$name.zip" "$name/QOR.dll" "$name/README.txt" "$name/SHA256SUMS" "$name/SHA1SUMS")
(cd "$out" && sha256sum "$name.zip" >"$name.zip.sha256")

if git diff --quiet HEAD -- 2>/dev/null; then
  from="commit $(git rev-parse --short HEAD)"
else
  from="commit $(git rev-parse --short HEAD 2>/dev/null || echo '?') with uncommitted changes"
fi
echo "== $zipfile ($(stat -c %s "$zipfile") bytes, from $from)"
for f in QOR.dll README.txt SHA256SUMS SHA1SUMS; do
  printf '   %-12s %8s bytes\n' "$f" "$(stat -c %s "$stage/$f")"
done
echo "   sha256 $(cut -d' ' -f1 "$zipfile.sha256")  (also in $zipfile.sha256)"
