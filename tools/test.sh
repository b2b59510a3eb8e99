#!/usr/bin/env bash
# Builds both targets and runs every test: native Debug, native with ASan + UBSan, native with
# ThreadSanitizer (engine, worker hand-over and walk tests), the fuzz targets (bounded runs), and
# the Windows build under Wine (with Xvfb for the window tests). Installs what is missing first.
# The last line is the total: "N passed, S skipped, M failed", where each GoogleTest case is a
# test of its own. Above it every failed test is named with the log file that holds its output.
# An end-to-end case that cannot make the namespace it needs is a failure in CI (CI=true) and is
# listed with its reason here.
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

# Each failed test, one line each: "what: the log that holds its output" (also in
# build/test-failures.txt); listed just above the total.
failures=()
failure_file=$root/build/test-failures.txt
: >"$failure_file"
failure() {  # what, log
  failures+=("$1: $2")
  printf '%s: %s\n' "$1" "$2" >>"$failure_file"
}

# The output of each test that ctest reports as failed, from the tree's LastTest.log into a file
# of its own, build/test-logs/PRESET/TEST.log.
record_failures() {  # preset, ctest's output, build tree
  local name=$1 log=$2 tree=$3
  local all=$tree/Testing/Temporary/LastTest.log dir=build/test-logs/$name
  rm -rf "$dir"
  local test file
  while IFS= read -r test; do
    mkdir -p "$dir"
    file=$dir/${test//\//_}.log
    awk -v want="$test" '
      /^[0-9]+\/[0-9]+ Testing: / { t = $0; sub(/^[0-9]+\/[0-9]+ Testing: /, "", t); on = (t == want) }
      on { print }' "$all" >"$file" 2>/dev/null
    # A test that never started (its program missing) has no block there: ctest's own output
    # says why.
    [ -s "$file" ] || { rm -f "$file"; file=$log; }
    failure "$name $test" "$file"
  done < <(sed -n '/^The following tests FAILED:/,/^[^[:space:]]/ s/^[[:space:]]*[0-9]* - \(.*\) ([^)]*)$/\1/p' "$log")
}

run_tests() {  # name, build tree, then the command that runs ctest
  local name=$1 tree=$2
  shift 2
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
    record_failures "$name" "$log" "$tree"
  elif [ "$rc" -ne 0 ]; then
    failed=$((failed + 1))
    failure "$name (ctest ran no test, exit $rc)" "$log"
  fi
  [ "$rc" -eq 0 ] || status=1
  summary+=("$name: ${line:-no test result (exit $rc)}")
}

build() {  # preset; its output also in build/test-build-PRESET.log
  local log=build/test-build-$1.log
  { cmake --preset "$1" >/dev/null && cmake --build --preset "$1" -j "$jobs"; } 2>&1 | tee "$log"
  [ "${PIPESTATUS[0]}" -eq 0 ] && return 0
  summary+=("$1: build failed")
  status=1
  failed=$((failed + 1))
  failure "$1 build" "$log"
  return 1
}

if build native; then
  run_tests native build/native ctest --preset native -j "$jobs"
fi

if build native-asan; then
  run_tests native-asan build/native-asan env ASAN_OPTIONS=detect_leaks=1 ctest --preset native-asan -j "$jobs"
fi

if build native-tsan; then
  run_tests native-tsan build/native-tsan ctest --preset native-tsan -j "$jobs"
fi

# Fuzz targets (clang, libFuzzer): the seed corpora replayed, then a bounded run of each.
if build fuzz; then
  run_tests fuzz build/fuzz ctest --preset fuzz
fi

if build win32; then
  # One X server and one warm Wine server for the whole Windows run. The server is started
  # first: one that a Wine program started ends as soon as its last program does (and asking it
  # afterwards to persist fails), so each test program would pay a server start of 1 to 3 s.
  run_tests win32 build/win32 xvfb-run -a -s "-screen 0 1024x768x24" bash -c '
    WINEPREFIX=$PWD/build/wineprefix wineserver -p 600 >/dev/null 2>&1
    tools/wine-run.sh wineboot -i >/dev/null 2>&1
    ctest --preset win32 -j '"$jobs"'
    rc=$?
    WINEPREFIX=$PWD/build/wineprefix wineserver -k >/dev/null 2>&1
    exit $rc'
fi

# Two clean builds of QOR.dll, in other folders and from a copy of the sources, give the same
# bytes (only the DLL target, so this takes seconds).
if tests/scripts/reproducible_build.sh build/repro 2>&1 | tee build/test-reproducible.log; [ "${PIPESTATUS[0]}" -eq 0 ]; then
  summary+=("reproducible: QOR.dll identical in two clean builds")
  passed=$((passed + 1))
else
  summary+=("reproducible: FAILED (build/test-reproducible.log)"); status=1; failed=$((failed + 1))
  failure "reproducible build" build/test-reproducible.log
fi

echo
echo "Summary"
for s in "${summary[@]}"; do echo "  $s"; done
if [ -s "$QOR_SKIP_REPORT" ]; then
  echo
  echo "!!! $(wc -l <"$QOR_SKIP_REPORT") end-to-end case(s) did NOT run on this machine (in CI, CI=true, they fail):"
  sed 's/^/!!!   /' "$QOR_SKIP_REPORT"
fi
if [ ${#failures[@]} -gt 0 ]; then
  echo
  echo "FAILED, each with the log that holds its output:"
  shown=0
  for f in "${failures[@]}"; do
    if [ $shown -eq 20 ]; then
      echo "  ... and $((${#failures[@]} - shown)) more, all in $failure_file"
      break
    fi
    echo "  $f"
    shown=$((shown + 1))
  done
fi
echo "$passed passed, $skipped skipped, $failed failed"
exit $status
