#!/usr/bin/env bash
# The long fuzzing run: every libFuzzer target at once, each in several processes that share
# one corpus, for a given time; then a table of executions, executions per second and coverage
# (libFuzzer's edge count) per target. Finds go to build/fuzz-long/<target>/artifacts/. While it
# runs, one line shows the time, each target's executions so far and the finds (rewritten in
# place on a terminal, every 10 s otherwise).
#
#   tools/fuzz-long.sh [SECONDS]          default 1800
#   QOR_FUZZ_WORKERS="engine=6 walk=3"    processes per target (default: engine 6, walk 3, others 1)
set -uo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
cd "$root"
seconds=${1:-1800}
source tools/progress.sh

cmake --preset fuzz >/dev/null && cmake --build --preset fuzz -j "$(nproc)" || exit 1

declare -A workers=([engine]=6 [walk]=3)
for w in ${QOR_FUZZ_WORKERS:-}; do workers[${w%%=*}]=${w#*=}; done
# Options of each target as its bounded test runs it.
declare -A maxlen=([transfer]=8192 [engine]=8192 [walk]=4096 [checked_list]=40000)

out=build/fuzz-long
mkdir -p "$out"
# Every input of the file-writing targets makes and removes a save folder and its file: on a
# disk-backed folder all processes queue on the file system's journal (walk: about 650
# executions a second per process on ext4 against 1,450 on tmpfs with 13 processes), so their
# scratch folders go to memory when /dev/shm takes them.
scratch=$root/$out
if [ -d /dev/shm ] && [ -w /dev/shm ]; then
  scratch=$(mktemp -d /dev/shm/qor-fuzz-long.XXXXXX) && trap 'rm -rf "$scratch"' EXIT || scratch=$root/$out
fi
pids=()
targets=()
for exe in build/fuzz/fuzz/*_fuzz; do
  name=$(basename "$exe" _fuzz)
  n=${workers[$name]:-1}
  [ "$n" -gt 0 ] || continue  # QOR_FUZZ_WORKERS="NAME=0" leaves a target out
  targets+=("$name")
  mkdir -p "$out/$name/corpus" "$out/$name/artifacts" "$out/$name/logs" "$scratch/$name/tmp"
  rm -f "$out/$name"/logs/*.log  # the figures are this run's (the corpus carries on)
  for ((i = 1; i <= n; i++)); do
    QOR_TEST_TMP=$scratch/$name/tmp ASAN_OPTIONS=detect_leaks=1 UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1 \
      "$exe" -max_total_time="$seconds" -rss_limit_mb=2048 -timeout=20 -print_final_stats=1 \
      ${maxlen[$name]:+-max_len=${maxlen[$name]}} -artifact_prefix="$out/$name/artifacts/" \
      "$out/$name/corpus" "tests/fuzz/corpus/$name" >"$out/$name/logs/$i.log" 2>&1 &
    pids+=($!)
  done
done
echo "fuzzing ${#targets[@]} targets for $seconds s in ${#pids[@]} processes (logs in $out/<target>/logs)"
# A count in thousands or millions.
short() {
  if [ "$1" -ge 1000000 ]; then printf '%d.%dM' $(($1 / 1000000)) $(($1 % 1000000 / 100000))
  elif [ "$1" -ge 1000 ]; then printf '%dk' $(($1 / 1000))
  else printf '%d' "$1"; fi
}
progress_start
while :; do
  running=0
  for p in "${pids[@]}"; do kill -0 "$p" 2>/dev/null && running=$((running + 1)); done
  [ "$running" -eq 0 ] && break
  # Executions so far: the last "#N" of each process's log (libFuzzer writes one for every new
  # input and at each power of two, so the figure trails a little).
  line=""
  for name in "${targets[@]}"; do
    n=0
    for log in "$out/$name"/logs/*.log; do
      e=$(tail -c 4096 "$log" 2>/dev/null | grep -ao '^#[0-9]*' | tail -n 1)
      e=${e#\#}
      n=$((n + ${e:-0}))
    done
    line+=" $name $(short "$n"),"
  done
  finds=$(find "$out" -path '*/artifacts/*' -type f | wc -l)
  progress "fuzz $(progress_clock "$(progress_elapsed)") of $(progress_clock "$seconds"):${line} finds $finds"
  sleep 1
done
progress_end
failed=0
for p in "${pids[@]}"; do wait "$p" || failed=1; done

printf '\n%-14s %9s %14s %10s %8s %8s\n' target processes executions exec/s cov ft
for name in "${targets[@]}"; do
  execs=0 rate=0 cov=0 ft=0 n=0
  for log in "$out/$name"/logs/*.log; do
    n=$((n + 1))
    e=$(grep -o 'stat::number_of_executed_units: [0-9]*' "$log" | grep -o '[0-9]*$' | tail -n 1)
    c=$(grep -o 'cov: [0-9]*' "$log" | grep -o '[0-9]*$' | sort -n | tail -n 1)
    f=$(grep -o 'ft: [0-9]*' "$log" | grep -o '[0-9]*$' | sort -n | tail -n 1)
    execs=$((execs + ${e:-0}))
    [ "${c:-0}" -gt "$cov" ] && cov=$c
    [ "${f:-0}" -gt "$ft" ] && ft=$f
  done
  rate=$((execs / seconds))
  printf '%-14s %9d %14d %10d %8d %8d\n' "$name" "$n" "$execs" "$rate" "$cov" "$ft"
done
finds=$(find "$out" -path '*/artifacts/*' -type f | wc -l)
echo "finds (crashes, leaks, time-outs): $finds"
[ "$failed" -eq 0 ] && [ "$finds" -eq 0 ]
