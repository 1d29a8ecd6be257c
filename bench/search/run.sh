#!/usr/bin/env bash
# The search benchmarks: indexed search against a scan, and against Xapian;
# warm searches against earlier builds of the engine given as arguments
# (--baseline=NAME=PATH-OF-libvmkwam.so), timed in the same run.
set -euo pipefail
cd "$(dirname "$0")/../.."
build-bench/bin/search_bench
build-bench/bin/search_peer_bench
build-bench/bin/search_memory_bench
build-bench/bin/search_threads_bench
build-bench/bin/search_warm_bench "$@"
