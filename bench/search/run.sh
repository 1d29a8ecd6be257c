#!/usr/bin/env bash
# The search benchmarks: indexed search against a scan, and against Xapian.
set -euo pipefail
cd "$(dirname "$0")/../.."
build-bench/bin/search_bench
build-bench/bin/search_peer_bench
build-bench/bin/search_memory_bench
