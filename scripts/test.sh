#!/usr/bin/env bash
# Installs what is missing, builds the programs, every test and benchmark,
# and runs every test: the application's tests in a normal build, the
# native libraries' tests under AddressSanitizer and UBSan, the tests of
# code that workers run under ThreadSanitizer, and every fuzz target over
# its seeds and for 30 seconds. The native libraries' tests and the fuzz
# targets share one sanitized compile of the libraries (build-fuzz).
# Build jobs: CMAKE_BUILD_PARALLEL_LEVEL, or every core; as many fuzz
# targets run side by side. Prints the time each stage took.
set -euo pipefail
cd "$(dirname "$0")/.."
source scripts/lib.sh
bash scripts/deps.sh
jobs=$(ll_jobs)
native=$LL_NATIVE_PARTS
# Code that worker threads run, under ThreadSanitizer.
threaded="$native;app"
tsan_supp="$PWD/scripts/tsan.supp"
LL_STAGE_TIMES=$(mktemp)
slots=$(mktemp -d)

build_logged() {
  cmake --build "$1" "${@:2}" >"$1/build.log" 2>&1
}

# The fuzz targets' seeds, in build-fuzz/seeds.log.
fuzz_seeds() {
  cmake --build build-fuzz --target fuzz_corpus >build-fuzz/seeds.log 2>&1
}

# tree DIR TARGETS CONFIGURE-COMMAND...: configures and builds one tree
# (TARGETS is a space-separated list, or "all"), its build output kept in
# DIR/build.log.
tree() {
  local dir=$1 targets=() rc=0
  [ "$2" = all ] || read -ra targets <<<"$2"
  shift 2
  ll_stage "configure $dir" "$@" || return
  ll_stage "build $dir" build_logged "$dir" -j"$jobs" ${targets[@]+--target "${targets[@]}"} || rc=$?
  if [ $rc -ne 0 ]; then
    echo "FAILED: building $dir (all of it is in $dir/build.log)"
    # Ninja marks the failed steps; other generators leave the tail.
    grep -q '^FAILED: ' "$dir/build.log" && sed -n '/^FAILED: /,$p' "$dir/build.log" | head -n 200 ||
      tail -n 80 "$dir/build.log"
  fi
  return $rc
}

# The test stages that need one tree only run as soon as it is built,
# beside the other trees' builds: the TSan tests once build-tsan is built,
# the application's tests once the plain tree is built and the TSan tests
# have ended (both use the same user folder). Their output is kept in
# $out and printed in order once every tree is built.
out=$(mktemp -d)
trap 'rm -rf "$LL_STAGE_TIMES" "$slots" "$out"' EXIT
tsan_tests() {
  env -C build-tsan TSAN_OPTIONS="halt_on_error=1:second_deadlock_stack=1:suppressions=$tsan_supp" \
    ctest -R '^(test_(render_threads|library_threads|shelf_threads|search_shelf_threads|reader_threads)|qdx_test_big_blocks|engine_mutex_test|engine_host_threads_test|engine_shelf_changes_test|yvd_scankeys_test)$' --output-on-failure -j"$jobs"
}
app_tests() {
  env -C build ctest -LE native --output-on-failure -j"$jobs" --no-tests=ignore
}
# then_test NAME STAGE COMMAND: runs a test stage in the background job of
# the tree just built, its output in $out/NAME, its status in $out/NAME.rc.
then_test() {
  local rc=0
  (unset LL_JOB_SLOTS; ll_stage "$2" "$3") >"$out/$1" 2>&1 || rc=$?
  echo $rc >"$out/$1.rc"
}
# test_output NAME HEADING: prints a test stage's output; fails if it failed
# or never ran.
test_output() {
  echo "== $2"
  if [ ! -f "$out/$1.rc" ]; then
    echo "FAILED: the stage did not run"
    return 1
  fi
  cat "$out/$1"
  return "$(cat "$out/$1.rc")"
}

# The three trees build side by side, sharing $jobs job slots (see
# job-slot.sh): one tree alone leaves cores idle while it waits on a
# generator or a long link.
echo "== building build, build-fuzz and build-tsan side by side, $jobs jobs in all"
# One byte per slot; this shell keeps the FIFO open, so that its bytes stay
# while every job has let it go.
mkfifo "$slots/tokens"
exec 6<>"$slots/tokens"
printf "%${jobs}s" "" | tr ' ' + >&6
export LL_JOB_SLOTS=$slots
pids=()
# Each tree builds what its stage runs and no more: the native libraries'
# tests run under ASan alone, so the plain tree builds the programs, the
# other tests and the benchmarks (built, to keep them building; bench/run.sh
# runs them). The plain tree alone writes the system folder's generated
# files (books, dictionaries, tables, samples); the sanitizer trees link to
# them (LL_HOST_DIR), read only when the tests run.
host="-DLL_HOST_DIR=$PWD/build"
(
  rc=0
  tree build "ll_run ll_tests_app ll_benchmarks" ll_configure build -DCMAKE_BUILD_TYPE=RelWithDebInfo -DLL_BENCH=ON || rc=$?
  # The TSan stage ends, having run or not, with its .done mark.
  while [ ! -e "$out/tsan.done" ]; do sleep 0.2; done
  [ $rc -ne 0 ] || then_test app "tests: application" app_tests
  exit $rc
) &
pids+=($!)
tree build-fuzz "ll_run ll_tests_native ll_fuzz" ll_configure_fuzz build-fuzz "$host" &
pids+=($!)
(
  rc=0
  tree build-tsan "test_render_threads test_library_threads test_shelf_threads test_search_shelfdialogs test_reader_threads qdx_test_big_blocks engine_mutex_test engine_host_threads_test engine_shelf_changes_test yvd_scankeys_test" \
    ll_configure build-tsan -DCMAKE_BUILD_TYPE=RelWithDebInfo -DLL_SANITIZE_THREAD=ON -DLL_BENCH=OFF \
    "-DLL_PARTS=$threaded" "$host" || rc=$?
  [ $rc -ne 0 ] || then_test tsan "tests: worker-thread code under TSan" tsan_tests
  : >"$out/tsan.done"
  exit $rc
) &
pids+=($!)
built=0
for pid in "${pids[@]}"; do
  wait "$pid" || built=1
done
unset LL_JOB_SLOTS
exec 6>&-
# The fuzz targets' seeds include files of the plain tree's system folder.
if [ $built -eq 0 ] && ! ll_stage "fuzz seeds" fuzz_seeds; then
  echo "FAILED: writing the fuzz targets' seeds"
  tail -n 40 build-fuzz/seeds.log
  built=1
fi
if [ $built -ne 0 ]; then
  ll_stage_summary
  exit 1
fi

# fuzz_all: every fuzz target for 30 seconds, $jobs of them at once, each
# with its own log and findings; prints one line per target and the tail of
# the log of each one that failed.
fuzz_all() {
  local dir=build-fuzz/fuzz targets target rc failed=0
  mapfile -t targets < <(grep -v '^$' "$dir/targets.txt")
  for target in "${targets[@]}"; do
    while [ "$(jobs -rp | wc -l)" -ge "$jobs" ]; do
      wait -n || true
    done
    rm -f "$dir/$target.rc"
    (
      rc=0
      FUZZ_BUILT=1 scripts/fuzz.sh "$target" 30 </dev/null >"$dir/$target.log" 2>&1 || rc=$?
      echo $rc >"$dir/$target.rc"
    ) &
  done
  wait
  for target in "${targets[@]}"; do
    rc=$(cat "$dir/$target.rc" 2>/dev/null || echo missing)
    if [ "$rc" = 0 ]; then
      echo "$target: $(grep -E '^#[0-9]+[[:space:]]+DONE' "$dir/$target.log" | tail -1)"
    else
      echo "FAILED: fuzz target $target (status $rc; the input is in $dir/findings/$target)"
      tail -n 60 "$dir/$target.log"
      failed=1
    fi
  done
  return $failed
}

status=0
echo "== native libraries under ASan and UBSan"
ll_stage "tests: native libraries under ASan and UBSan" \
  env -C build-fuzz UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1 \
  ctest -L native --output-on-failure -j"$jobs" || status=1
test_output tsan "worker-thread code under ThreadSanitizer (run once build-tsan was built)" || status=1
test_output app "application (run once the plain tree was built)" || status=1
echo "== fuzz targets, 30 seconds each, $jobs at once"
ll_stage "fuzz targets" fuzz_all || status=1
ll_stage_summary
exit $status
