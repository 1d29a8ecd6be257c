#!/usr/bin/env bash
# Runs one fuzz target: scripts/fuzz.sh TARGET SECONDS [extra libFuzzer flags]
# Builds build-fuzz (clang, LL_FUZZ) when needed. The corpus persists in
# build-fuzz/fuzz/campaign/TARGET, seeded from the target's seeds; findings
# go to build-fuzz/fuzz/findings/TARGET. Exits non-zero on a finding.
# FUZZ_BUILD names another build folder; FUZZ_JOBS the build's parallel jobs;
# FUZZ_BUILT=1 skips the build (the caller built the folder, as test.sh does
# before it runs the targets side by side).
set -euo pipefail
cd "$(dirname "$0")/.."
source scripts/lib.sh
if [ $# -lt 2 ]; then
  echo "usage: scripts/fuzz.sh TARGET SECONDS [libFuzzer flags]" >&2
  exit 2
fi
target=$1 seconds=$2
shift 2
build=${FUZZ_BUILD:-build-fuzz}
if [ "${FUZZ_BUILT:-0}" != 1 ]; then
  [ -f "$build/CMakeCache.txt" ] || ll_configure_fuzz "$build"
  cmake --build "$build" -j"${FUZZ_JOBS:-2}" --target "fuzz_$target" fuzz_corpus >/dev/null
fi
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
