#!/usr/bin/env bash
# The searches started from the library window, then the shelf search
# through an index against earlier builds of the engine given as arguments
# (--baseline=NAME=PATH-OF-libvmkwam.so), timed in the same run.
set -euo pipefail
cd "$(dirname "$0")/../.."
build-bench/bin/shelfsearch_bench
build-bench/bin/shelfsearch_index_bench "$@"
