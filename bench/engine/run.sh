#!/usr/bin/env bash
# The engine benchmarks: reading every line against checksumming the file,
# and the reading entries' costs and the file check's window after a
# rewrite against earlier builds of the engine given as arguments
# (--baseline=NAME=PATH-OF-libvmkwam.so), timed in the same run.
set -euo pipefail
cd "$(dirname "$0")/../.."
build-bench/bin/engine_bench
build-bench/bin/engine_entries_bench "$@"
build-bench/bin/engine_check_window_bench "$@"
