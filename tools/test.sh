#!/usr/bin/env bash
# Builds both targets and runs every test: native Debug (with the analysers), native with ASan +
# UBSan, native with ThreadSanitizer (engine, worker hand-over and walk tests), the fuzz targets
# (bounded runs), the Windows build under Wine (with Xvfb for the window tests, and smoke runs
# under Windows XP and Windows 10 prefixes), and last the reproducible-build check. Installs what
# is missing first.
#
#   tools/test.sh                    everything, as CI runs it
#   tools/test.sh --native           the inner loop: the native Debug tree, without the analysers
#   tools/test.sh -R REGEX           only the tests whose names match, in every tree
#   tools/test.sh --tree NAME ...    only these trees: native native-asan native-tsan fuzz win32
#                                    reproducible (repeat --tree, or combine with -R)
#   tools/test.sh -j N               N jobs (default: the machine's cores, or QOR_TEST_JOBS)
#
# On screen: one line per tree (rewritten in place while it runs, on a terminal), then each
# failed test once, with the trees it failed in, why, its log and the command that rebuilds and
# reruns it. Everything else is in files: build/test-build-TREE.log (the build),
# build/test-TREE.log (ctest's output), build/test-logs/TREE/TEST.log (each failed test's
# output, from ctest's JUnit file build/test-junit-TREE.xml), build/test-failures.txt.
# The last line is the total: "N passed, S skipped, M failed", where each GoogleTest case is a
# test of its own. An end-to-end case that cannot make the namespace it needs is listed with
# its reason above it, and is a failure in CI (CI=true).
set -uo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
cd "$root"

usage() {
  sed -n '/^#   tools\/test.sh/,/^#$/p' "$0" | sed 's/^# \{0,1\}//'
}

all_trees=(native native-asan native-tsan fuzz win32 reproducible)
chosen=()
pattern=
fast=0
jobs=${QOR_TEST_JOBS:-$(nproc)}
while [ $# -gt 0 ]; do
  case $1 in
    --native) chosen+=(native); fast=1 ;;
    --tree)
      [ $# -ge 2 ] && [[ " ${all_trees[*]} " == *" $2 "* ]] || { echo "test.sh: --tree takes one of: ${all_trees[*]}" >&2; exit 2; }
      chosen+=("$2"); shift ;;
    -R)
      [ $# -ge 2 ] || { echo "test.sh: -R takes a regular expression" >&2; exit 2; }
      pattern=$2; shift ;;
    -j)
      [[ ${2:-} =~ ^[1-9][0-9]*$ ]] || { echo "test.sh: -j takes a number of jobs" >&2; exit 2; }
      jobs=$2; shift ;;
    -h|--help) usage; exit 0 ;;
    *) echo "test.sh: unknown argument '$1'" >&2; usage >&2; exit 2 ;;
  esac
  shift
done
if [ ${#chosen[@]} -eq 0 ]; then
  chosen=(native native-asan native-tsan fuzz win32)
  # A pattern picks tests; the reproducible build is not one.
  [ -z "$pattern" ] && chosen+=(reproducible)
fi
want() { [[ " ${chosen[*]} " == *" $1 "* ]]; }

bash tools/bootstrap.sh || exit 1

mkdir -p build
passed=0
skipped=0
failed=0
status=0
tty=0
[ -t 1 ] && tty=1
# The end-to-end cases that could not run on this machine, one line each with the reason.
export QOR_SKIP_REPORT=$root/build/test-capability-skips.txt
: >"$QOR_SKIP_REPORT"
# One line per failed test and tree: NAME, TREE, LOG, WHY (tab-separated).
failure_file=$root/build/test-failures.txt
: >"$failure_file"

clock() { printf '%d:%02d' $(($1 / 60)) $(($1 % 60)); }

# The tree's line: rewritten in place on a terminal while it runs, printed once when it ends.
show() {  # text
  if [ $tty = 1 ]; then printf '\r\033[K%s' "$1"; fi
}
done_line() {  # text
  if [ $tty = 1 ]; then printf '\r\033[K%s\n' "$1"; else printf '%s\n' "$1"; fi
}

# Runs a command in the background with its output in LOG and, on a terminal, shows how far it
# is: the build's [n/m] or ctest's n/m from the log. Returns the command's exit code.
watch() {  # label, kind (build|test), log, command...
  local label=$1 kind=$2 log=$3
  shift 3
  "$@" >"$log" 2>&1 &
  local pid=$! at
  while kill -0 $pid 2>/dev/null; do
    if [ $tty = 1 ]; then
      if [ "$kind" = build ]; then
        at=$(grep -oE '^\[[0-9]+/[0-9]+\]' "$log" 2>/dev/null | tail -n 1)
        show "$(printf '%-13s building %s' "$label" "${at:-}")"
      else
        at=$(grep -oE '^ *[0-9]+/[0-9]+ Test' "$log" 2>/dev/null | tail -n 1 | grep -oE '[0-9]+/[0-9]+')
        show "$(printf '%-13s testing %s' "$label" "${at:-}")"
      fi
    fi
    sleep 1
  done
  wait $pid
}

# A test name as a ctest pattern that matches it alone.
exact() { printf '^%s$' "$(printf '%s' "$1" | sed 's/[][\.*^$+?(){}|]/\\&/g')"; }

# The command that rebuilds a tree and reruns one of its tests, as a user types it.
rerun() {  # tree, test
  local re
  re=$(exact "$2")
  case $1 in
    win32) printf "cmake --build --preset native && cmake --build --preset win32 && xvfb-run -a ctest --preset win32 -R '%s'" "$re" ;;
    native-asan) printf "cmake --build --preset native-asan && ASAN_OPTIONS=detect_leaks=1 ctest --preset native-asan -R '%s'" "$re" ;;
    *) printf "cmake --build --preset %s && ctest --preset %s -R '%s'" "$1" "$1" "$re" ;;
  esac
}

build() {  # tree; the configure and build output in build/test-build-TREE.log
  local tree=$1 log=build/test-build-$1.log t0=$SECONDS
  if watch "$tree" build "$log" bash -c 'cmake --preset "$1" && cmake --build --preset "$1" -j "$2"' _ "$tree" "$jobs"; then
    build_time=$((SECONDS - t0))
    return 0
  fi
  local why
  why=$(grep -m 1 -E 'error:|Error|FAILED:' "$log" | cut -c 1-160)
  done_line "$(printf '%-13s build FAILED (%s)' "$tree" "$log")"
  printf 'build of %s\t%s\t%s\t%s\n' "$tree" "$tree" "$log" "${why:-see the log}" >>"$failure_file"
  failed=$((failed + 1))
  status=1
  return 1
}

run_tests() {  # tree, then the command that runs ctest (without -j, -R and the JUnit file)
  local tree=$1 log=build/test-$1.log junit=$root/build/test-junit-$1.xml t0=$SECONDS
  shift
  rm -f "$junit"
  local args=(-j "$jobs" --output-junit "$junit")
  [ -n "$pattern" ] && args+=(-R "$pattern")
  [ $fast = 1 ] && [ -z "$pattern" ] && args+=(-LE analyse)
  watch "$tree" test "$log" "$@" "${args[@]}"
  local rc=$?
  local counts p=0 s=0 f=0
  counts=$(python3 tools/junit-results.py "$junit" "$tree" "build/test-logs/$tree" "$failure_file" "$log") && read -r p s f <<<"$counts"
  if [ "$rc" -ne 0 ] && [ "$f" -eq 0 ]; then
    # ctest failed, yet its JUnit file (missing or unreadable) names no failed test.
    f=1
    printf 'ctest of %s\t%s\t%s\t%s\n' "$tree" "$tree" "$log" "ctest failed (exit $rc) without a JUnit result naming a test" >>"$failure_file"
  fi
  passed=$((passed + p))
  skipped=$((skipped + s))
  failed=$((failed + f))
  [ "$rc" -eq 0 ] && [ "$f" -eq 0 ] || status=1
  done_line "$(printf '%-13s %4d passed, %d skipped, %d failed   (build %s, tests %s)' "$tree" "$p" "$s" "$f" \
    "$(clock "$build_time")" "$(clock $((SECONDS - t0)))")"
}

t_start=$SECONDS
what="${chosen[*]}"
[ -n "$pattern" ] && what+=", tests matching $pattern"
echo "QOR tests: $what; $jobs jobs; logs in build/test-*.log"

if want native && build native; then
  run_tests native ctest --preset native
fi

if want native-asan && build native-asan; then
  run_tests native-asan env ASAN_OPTIONS=detect_leaks=1 ctest --preset native-asan
fi

if want native-tsan && build native-tsan; then
  run_tests native-tsan ctest --preset native-tsan
fi

# Fuzz targets (clang, libFuzzer): the seed corpora replayed, then a bounded run of each, as
# many at once as there are jobs.
if want fuzz && build fuzz; then
  run_tests fuzz ctest --preset fuzz
fi

if want win32; then
  # The Windows build's end-to-end cases use the native tree's runner and simulator.
  ok=1
  if ! want native; then build native || ok=0; fi
  if [ $ok = 1 ] && build win32; then
    # One X server and one warm Wine server for the whole Windows run. The server is started
    # first: one that a Wine program started ends as soon as its last program does (and asking
    # it afterwards to persist fails), so each test program would pay a server start of 1 to 3 s.
    run_tests win32 xvfb-run -a -s "-screen 0 1024x768x24" bash -c '
      WINEPREFIX=$PWD/build/wineprefix wineserver -p 600 >/dev/null 2>&1
      tools/wine-run.sh wineboot -i >/dev/null 2>&1
      ctest --preset win32 "$@"
      rc=$?
      WINEPREFIX=$PWD/build/wineprefix wineserver -k >/dev/null 2>&1
      exit $rc' _
  fi
fi

# Two clean builds of QOR.dll, in other folders and from a copy of the sources, give the same
# bytes (only the DLL target, so this takes seconds).
if want reproducible; then
  t0=$SECONDS
  if watch reproducible build build/test-reproducible.log tests/scripts/reproducible_build.sh build/repro; then
    passed=$((passed + 1))
    done_line "$(printf '%-13s QOR.dll identical in two clean builds   (%s)' reproducible "$(clock $((SECONDS - t0)))")"
  else
    failed=$((failed + 1))
    status=1
    printf 'reproducible build\treproducible\tbuild/test-reproducible.log\t%s\n' \
      "$(grep -m 1 -E 'differ|FAIL|error' build/test-reproducible.log | cut -c 1-160)" >>"$failure_file"
    done_line "$(printf '%-13s FAILED (build/test-reproducible.log)' reproducible)"
  fi
fi

if [ -s "$QOR_SKIP_REPORT" ]; then
  echo
  echo "!!! $(wc -l <"$QOR_SKIP_REPORT") end-to-end case(s) did NOT run on this machine (in CI, CI=true, they fail):"
  sed 's/^/!!!   /' "$QOR_SKIP_REPORT"
fi

# Each failed test once, in the order they failed: the trees, why, the logs, how to rerun it.
if [ -s "$failure_file" ]; then
  echo
  echo "FAILED (all of it also in build/test-failures.txt):"
  awk -F '\t' '
    !($1 in seen) { seen[$1] = 1; order[++n] = $1; why[$1] = $4; first[$1] = $2 }
    { trees[$1] = trees[$1] (trees[$1] == "" ? "" : ", ") $2; logs[$1] = logs[$1] "\n    log:   " $3 }
    END {
      for (i = 1; i <= n && i <= 12; i++) {
        t = order[i]
        printf "  %s  (in %s)\n    why:   %s%s\n", t, trees[t], why[t], logs[t]
        printf "    rerun: @RERUN@%s\t%s\n", first[t], t
      }
      if (n > 12) printf "  ... and %d more tests: build/test-failures.txt\n", n - 12
    }' "$failure_file" | while IFS= read -r line; do
      if [[ $line == *"@RERUN@"* ]]; then
        rest=${line#*@RERUN@}
        tree=${rest%%$'\t'*}
        name=${rest#*$'\t'}
        case $name in
          "build of "*) echo "    rerun: cmake --preset $tree && cmake --build --preset $tree" ;;
          "ctest of "*) echo "    rerun: cmake --build --preset $tree && ctest --preset $tree" ;;
          "reproducible build") echo "    rerun: tests/scripts/reproducible_build.sh build/repro" ;;
          *) echo "    rerun: $(rerun "$tree" "$name")" ;;
        esac
      else
        printf '%s\n' "$line"
      fi
    done
fi
echo "time: $(clock $((SECONDS - t_start)))"
echo "$passed passed, $skipped skipped, $failed failed"
exit $status
