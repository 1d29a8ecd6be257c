#!/usr/bin/env bash
# Runs one fuzz target: scripts/fuzz.sh TARGET SECONDS [extra libFuzzer flags]
# Builds build-fuzz (clang, LL_FUZZ) when needed. The corpus persists in
# build-fuzz/fuzz/campaign/TARGET, seeded from the target's seeds; findings
# go to build-fuzz/fuzz/findings/TARGET. Exits non-zero on a finding.
# FUZZ_BUILD names another build folder; FUZZ_JOBS the build's parallel jobs.
set -euo pipefail
cd "$(dirname "$0")/.."
if [ $# -lt 2 ]; then
  echo "usage: scripts/fuzz.sh TARGET SECONDS [libFuzzer flags]" >&2
  exit 2
fi
target=$1 seconds=$2
shift 2
build=${FUZZ_BUILD:-build-fuzz}
native="platform;tools;catalog;linguistic/core;linguistic/modules;engine;render/table;render/image;render/met;fuzz"
if [ ! -f "$build/CMakeCache.txt" ]; then
  launcher=()
  command -v ccache >/dev/null && launcher=(-DCMAKE_CXX_COMPILER_LAUNCHER=ccache -DCMAKE_C_COMPILER_LAUNCHER=ccache)
  CC=clang CXX=clang++ cmake -S . -B "$build" -DCMAKE_BUILD_TYPE=RelWithDebInfo -DLL_FUZZ=ON -DLL_BENCH=OFF \
    "-DLL_PARTS=$native" "${launcher[@]}" >/dev/null
fi
cmake --build "$build" -j"${FUZZ_JOBS:-2}" --target "fuzz_$target" fuzz_corpus >/dev/null
dir="$build/fuzz"
corpus="$dir/campaign/$target"
findings="$dir/findings/$target"
mkdir -p "$corpus" "$findings"
# The targets write each input to a file: memory-backed where there is one.
[ -z "${TMPDIR:-}" ] && [ -d /dev/shm ] && [ -w /dev/shm ] && export TMPDIR=/dev/shm
dict=()
[ -f "fuzz/dict/$target.dict" ] && dict=(-dict="fuzz/dict/$target.dict")
# A finding is a crash, a sanitizer report, a leak, an input slower than
# 10 seconds or one that asks for more than 1 GB at once. The readers'
# own messages (stdout, stderr) are closed; libFuzzer and the sanitizers
# keep reporting.
exec "$build/bin/fuzz_$target" "$corpus" "$dir/corpus/$target" \
  -max_total_time="$seconds" -timeout=10 -rss_limit_mb=2048 -malloc_limit_mb=1024 \
  -close_fd_mask=3 -print_final_stats=1 -artifact_prefix="$findings/" "${dict[@]}" "$@"
