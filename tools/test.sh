#!/usr/bin/env bash
# Builds both targets and runs every test: native Debug, native with ASan + UBSan, native with
# ThreadSanitizer (engine, worker hand-over and walk tests), the fuzz targets (bounded runs), and
# the Windows build under Wine (with Xvfb for the window tests). Installs what is missing first.
# The last line is the total: "N passed, S skipped, M failed". An end-to-end case that cannot
# make the namespace it needs is a failure in CI (CI=true) and is listed with its reason here.
set -uo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
cd "$root"

bash tools/bootstrap.sh || exit 1

jobs=${QOR_TEST_JOBS:-$(nproc)}
summary=()
passed=0
skipped=0
failed=0
status=0
# The end-to-end cases that could not run on this machine, one line each with the reason.
export QOR_SKIP_REPORT=$root/build/test-capability-skips.txt
mkdir -p build
: >"$QOR_SKIP_REPORT"

run_tests() {  # name, then the command that runs ctest
  local name=$1
  shift
  local log=build/test-$name.log
  "$@" 2>&1 | tee "$log"
  local rc=${PIPESTATUS[0]}
  local line
  line=$(grep -E 'tests passed, [0-9]+ tests? failed out of [0-9]+' "$log" | tail -n 1)
  if [[ $line =~ ([0-9]+)\ tests?\ failed\ out\ of\ ([0-9]+) ]]; then
    local f=${BASH_REMATCH[1]} t=${BASH_REMATCH[2]}
    # ctest counts a skipped test among the passed ones: they are counted apart here.
    local s
    s=$(grep -cE '^[[:space:]]*[0-9]+ - .*\(Skipped\)$' "$log")
    passed=$((passed + t - f - s))
    skipped=$((skipped + s))
    failed=$((failed + f))
  elif [ "$rc" -ne 0 ]; then
    failed=$((failed + 1))
  fi
  [ "$rc" -eq 0 ] || status=1
  summary+=("$name: ${line:-no test result (exit $rc)}")
}

build() {  # preset
  cmake --preset "$1" >/dev/null && cmake --build --preset "$1" -j "$jobs"
}

mkdir -p build
if build native; then
  run_tests native ctest --preset native -j "$jobs"
else
  summary+=("native: build failed"); status=1; failed=$((failed + 1))
fi

if build native-asan; then
  run_tests native-asan env ASAN_OPTIONS=detect_leaks=1 ctest --preset native-asan -j "$jobs"
else
  summary+=("native-asan: build failed"); status=1; failed=$((failed + 1))
fi

if build native-tsan; then
  run_tests native-tsan ctest --preset native-tsan -j "$jobs"
else
  summary+=("native-tsan: build failed"); status=1; failed=$((failed + 1))
fi

# Fuzz targets (clang, libFuzzer): the seed corpora replayed, then a bounded run of each.
if build fuzz; then
  run_tests fuzz ctest --preset fuzz
else
  summary+=("fuzz: build failed"); status=1; failed=$((failed + 1))
fi

if build win32; then
  # One X server and one warm Wine server for the whole Windows run.
  run_tests win32 xvfb-run -a -s "-screen 0 1024x768x24" bash -c '
    tools/wine-run.sh wineboot -i >/dev/null 2>&1
    WINEPREFIX=$PWD/build/wineprefix wineserver -p 60 >/dev/null 2>&1
    ctest --preset win32 -j '"$jobs"'
    rc=$?
    WINEPREFIX=$PWD/build/wineprefix wineserver -k >/dev/null 2>&1
    exit $rc'
else
  summary+=("win32: build failed"); status=1; failed=$((failed + 1))
fi

# Two clean builds of QOR.dll, in other folders and from a copy of the sources, give the same
# bytes (only the DLL target, so this takes seconds).
if tests/scripts/reproducible_build.sh build/repro 2>&1 | tee build/test-reproducible.log; [ "${PIPESTATUS[0]}" -eq 0 ]; then
  summary+=("reproducible: QOR.dll identical in two clean builds")
  passed=$((passed + 1))
else
  summary+=("reproducible: FAILED (build/test-reproducible.log)"); status=1; failed=$((failed + 1))
fi

echo
echo "Summary"
for s in "${summary[@]}"; do echo "  $s"; done
if [ -s "$QOR_SKIP_REPORT" ]; then
  echo
  echo "!!! $(wc -l <"$QOR_SKIP_REPORT") end-to-end case(s) did NOT run on this machine (in CI, CI=true, they fail):"
  sed 's/^/!!!   /' "$QOR_SKIP_REPORT"
fi
echo "$passed passed, $skipped skipped, $failed failed"
exit $status
