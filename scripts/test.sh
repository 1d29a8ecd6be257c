#!/usr/bin/env bash
# Installs what is missing, builds everything and runs every test:
# the application's tests in a normal build, the native libraries' tests
# under AddressSanitizer and UBSan, the tests of code that workers run under
# ThreadSanitizer, and every fuzz target over its seeds and for 30 seconds.
set -euo pipefail
cd "$(dirname "$0")/.."
bash scripts/deps.sh
jobs=$(nproc)
native="platform;tools;catalog;linguistic/core;linguistic/modules;engine;render/table;render/image;render/met"

cmake -S . -B build -DCMAKE_BUILD_TYPE=RelWithDebInfo -DLL_BENCH=ON >/dev/null
cmake --build build -j"$jobs"
cmake -S . -B build-asan -DCMAKE_BUILD_TYPE=Debug -DLL_SANITIZE=ON -DLL_BENCH=OFF "-DLL_PARTS=$native" >/dev/null
cmake --build build-asan -j"$jobs"

# Code that worker threads run, under ThreadSanitizer.
threaded="$native;app"
tsan_supp="$PWD/scripts/tsan.supp"
cmake -S . -B build-tsan -DCMAKE_BUILD_TYPE=RelWithDebInfo -DLL_SANITIZE_THREAD=ON -DLL_BENCH=OFF "-DLL_PARTS=$threaded" >/dev/null
cmake --build build-tsan -j"$jobs" --target test_render_threads test_library_threads test_shelf_threads test_search_shelfdialogs

# The fuzz targets: clang with coverage instrumentation, ASan and UBSan.
CC=clang CXX=clang++ cmake -S . -B build-fuzz -DCMAKE_BUILD_TYPE=RelWithDebInfo -DLL_FUZZ=ON -DLL_BENCH=OFF \
  "-DLL_PARTS=$native;fuzz" >/dev/null
cmake --build build-fuzz -j"$jobs"

status=0
echo "== native libraries under ASan and UBSan"
(cd build-asan && UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1 ctest -L native --output-on-failure -j"$jobs") || status=1
echo "== worker-thread code under ThreadSanitizer"
(cd build-tsan && TSAN_OPTIONS="halt_on_error=1:second_deadlock_stack=1:suppressions=$tsan_supp" ctest -R '^test_(render_threads|library_threads|shelf_threads|search_shelf_threads)$' --output-on-failure) || status=1
echo "== application"
(cd build && ctest -LE native --output-on-failure -j"$jobs" --no-tests=ignore) || status=1
echo "== fuzz targets, 30 seconds each"
while read -r target; do
  [ -n "$target" ] || continue
  log="build-fuzz/fuzz/$target.log"
  if FUZZ_JOBS=$jobs scripts/fuzz.sh "$target" 30 </dev/null >"$log" 2>&1; then
    echo "$target: $(grep -E '^#[0-9]+[[:space:]]+DONE' "$log" | tail -1)"
  else
    echo "FAILED: fuzz target $target (the input is in build-fuzz/fuzz/findings/$target)"
    tail -n 60 "$log"
    status=1
  fi
done < build-fuzz/fuzz/targets.txt
exit $status
