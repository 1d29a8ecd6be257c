#!/usr/bin/env bash
# The catalog library's open for update and commit against earlier builds
# given as arguments (--baseline=NAME=PATH-OF-libQDXAPI.so), in one run.
set -euo pipefail
cd "$(dirname "$0")/../.."
build-bench/bin/catalogcommit_bench "$@"
