#!/usr/bin/env bash
# Builds the release a Windows user installs: build/release/QOR-<version>.zip with the
# stripped QOR.dll, a short README.txt for the user, SHA256SUMS and SHA1SUMS (Windows XP's own
# tools know SHA-1, not SHA-256). The DLL comes from a clean
# build tree of its own and is checked before it is packed (the five exports, imports that
# Windows XP SP3 has, the version resource). The version is the file VERSION.
#
#   tools/release.sh          build and check the archive
#   tools/release.sh --tag    the same, then tag the commit v<version> (annotated, with the
#                             version's section of CHANGELOG.md as its message): only from a
#                             clean checkout whose CHANGELOG.md gives the version a date
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
cd "$root"

tag=0
case ${1:-} in
  '') ;;
  --tag) tag=1 ;;
  *) echo "usage: tools/release.sh [--tag]" >&2; exit 2 ;;
esac

bash tools/bootstrap.sh

version=$(head -n 1 VERSION)
# The version's section of the changelog: its heading line and the lines up to the next one.
section=$(awk -v v="$version" '/^## / { on = (index($0, "## " v " ") == 1) } on' CHANGELOG.md)
if [ -z "$section" ]; then
  echo "release: CHANGELOG.md has no section for $version (a heading '## $version (...)')" >&2
  exit 1
fi
# The archive's entries carry the commit's time, so that every checkout packs the same bytes.
if [ -z "${SOURCE_DATE_EPOCH:-}" ] && ! git rev-parse --git-dir >/dev/null 2>&1; then
  echo "release: not a git checkout (or git is missing), so the commit's time is not known;" >&2
  echo "release: set SOURCE_DATE_EPOCH to the time the archive's entries should carry" >&2
  exit 1
fi
if [ $tag = 1 ]; then
  if head -n 1 <<<"$section" | grep -q 'not released yet'; then
    echo "release: CHANGELOG.md still says $version is not released yet: give its heading the date first" >&2
    exit 1
  fi
  if ! git diff --quiet HEAD -- || [ -n "$(git ls-files --others --exclude-standard)" ]; then
    echo "release: the checkout has uncommitted changes; a tag names a commit" >&2
    exit 1
  fi
  if git rev-parse -q --verify "refs/tags/v$version" >/dev/null; then
    echo "release: the tag v$version exists already (on $(git rev-parse --short "v$version^{commit}"))" >&2
    exit 1
  fi
fi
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
tests/scripts/check_version_resource.py "$stage/QOR.dll" VERSION

# The user's README with Windows line endings, so that Notepad shows its lines, and the UTF-8
# byte order mark, by which Notepad (from Windows XP on) shows its Russian quotes as such.
{ printf '\xef\xbb\xbf'; sed -e "s/@VERSION@/$version/g" -e 's/$/\r/' tools/release/README.txt; } >"$stage/README.txt"
(cd "$stage" && sha256sum QOR.dll README.txt | sed 's/$/\r/' >SHA256SUMS)
(cd "$stage" && sha1sum QOR.dll README.txt | sed 's/$/\r/' >SHA1SUMS)

# The archive is reproducible too: its entries carry the time of the commit (or of
# SOURCE_DATE_EPOCH), in a fixed order, without owner or other extra fields.
epoch=${SOURCE_DATE_EPOCH:-$(git log -1 --format=%ct)}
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

if [ $tag = 1 ]; then
  git tag -a "v$version" -m "QOR $version" -m "$(tail -n +2 <<<"$section" | sed '/./,$!d')"
  echo "== tagged $(git rev-parse --short HEAD) as v$version; publish it with: git push origin v$version"
elif tagged=$(git tag --points-at HEAD "v$version") && [ -n "$tagged" ]; then
  echo "   this commit is the release $version (tag v$version)"
else
  echo "   this commit carries no tag v$version: it is a build of $version, not its release"
fi
