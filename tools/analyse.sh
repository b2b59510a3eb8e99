#!/usr/bin/env bash
# Runs one static analyser over the product code and the tools of a build tree, with the
# compile commands that tree exported (compile_commands.json). Any finding fails it.
#
#   tools/analyse.sh clang-tidy BUILD_TREE    the checks of .clang-tidy
#   tools/analyse.sh cppcheck BUILD_TREE      warnings, performance and portability
#
# The test command runs both as ctest tests (analyse.clang_tidy, analyse.cppcheck). The files
# are the sources of platform/ to entry/ and tools/ that the tree compiles; tests, benchmarks
# and GoogleTest are left out. ANALYSE_JOBS sets the processes (default: half the cores).
set -uo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
tool=${1:-}
tree=${2:-}
if [ -z "$tool" ] || [ -z "$tree" ] || [ ! -f "$tree/compile_commands.json" ]; then
  echo "usage: tools/analyse.sh clang-tidy|cppcheck BUILD_TREE (a configured tree with compile_commands.json)" >&2
  exit 2
fi
tree=$(cd "$tree" && pwd)
cores=$(nproc)
jobs=${ANALYSE_JOBS:-$(((cores + 1) / 2))}
command -v "$tool" >/dev/null 2>&1 || { echo "FAIL: $tool is missing: run tools/bootstrap.sh"; exit 1; }
work=$tree/analyse/$tool
mkdir -p "$work"

# The compile commands of our sources only. GCC's own flags that clang does not know are left
# out for clang-tidy: the execution character set (clang's is UTF-8 only) and -fno-gnu-unique.
python3 - "$root" "$tree/compile_commands.json" "$work/compile_commands.json" "$tool" <<'PY' || exit 1
import json, os, re, sys
root, src, dst, tool = sys.argv[1:]
keep = re.compile(r"(platform|support|core|http|hostenv|resolve|plugin|entry|tools)/")
out = []
for entry in json.load(open(src)):
    rel = os.path.relpath(entry["file"], root)
    # C++ sources only: the resource compiler's commands (version.rc) are listed too.
    if not keep.match(rel) or not rel.endswith((".cpp", ".c")):
        continue
    if tool == "clang-tidy":
        entry = dict(entry)
        entry["command"] = re.sub(r" -fexec-charset=\S+| -fno-gnu-unique", "", entry["command"])
    out.append(entry)
json.dump(out, open(dst, "w"), indent=1)
with open(dst + ".files", "w") as f:
    f.write("".join(sorted({e["file"] + "\n" for e in out})))
PY
files=$work/compile_commands.json.files
echo "$tool: $(wc -l <"$files") files of $tree, $jobs processes"

case $tool in
  clang-tidy)
    # A cross compiler's own C++ headers are not where clang looks for them: its search list
    # is handed over (clang takes the target from the compiler's name in the commands).
    extra=()
    compiler=$(python3 -c 'import json, sys; print(json.load(open(sys.argv[1]))[0]["command"].split()[0])' \
               "$work/compile_commands.json")
    if [[ $compiler == *mingw* ]]; then
      while IFS= read -r dir; do
        extra+=("--extra-arg=-isystem$dir")
      done < <("$compiler" -E -x c++ -v - </dev/null 2>&1 |
               sed -n '/#include <...> search starts here:/,/End of search list/p' | sed -n 's/^ \{1,\}//p')
    fi
    # .clang-tidy at the top names the checks; every finding there counts as an error.
    xargs -P "$jobs" -n 2 clang-tidy -p "$work" --quiet "${extra[@]}" <"$files" >"$work/findings.txt" 2>"$work/stderr.txt"
    rc=$?
    ;;
  cppcheck)
    # Left out, each a false alarm here: moving out of a reference member (a copy otherwise),
    # substr(0, find()) where find may say npos (resize would throw), and LineFile's read
    # buffer, which is filled before it is read.
    cppcheck --project="$work/compile_commands.json" -j "$jobs" -q --inline-suppr --error-exitcode=1 \
      --enable=warning,performance,portability \
      --suppress=returnStdMoveLocal --suppress=uselessCallsSubstr --suppress='uninitMemberVar:*/line_file.h' \
      >"$work/findings.txt" 2>&1
    rc=$?
    ;;
  *)
    echo "unknown analyser $tool (clang-tidy or cppcheck)" >&2
    exit 2
    ;;
esac
if [ "$rc" -ne 0 ] || grep -qE '(warning|error|performance|portability|style):' "$work/findings.txt"; then
  cat "$work/findings.txt"
  [ -s "$work/stderr.txt" ] && grep -v 'warnings generated\|^Suppressed\|^Use -header-filter\|NOLINT' "$work/stderr.txt" | head -n 40
  echo "FAIL: $tool found the above (exit $rc); rerun: tools/analyse.sh $tool $tree"
  exit 1
fi
echo "$tool: no findings"
