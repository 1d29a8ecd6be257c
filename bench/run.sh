#!/usr/bin/env bash
# Builds Lumeleaf (release) and runs every benchmark. Each benchmark measures
# its own baseline in the same run and prints the ratio against it.
# A folder's run.sh is run instead of a binary where the benchmark is a script.
set -euo pipefail
cd "$(dirname "$0")/.."
bash scripts/deps.sh
cmake -S . -B build-bench -DCMAKE_BUILD_TYPE=Release -DLL_BENCH=ON >/dev/null
cmake --build build-bench -j"$(nproc)"
export LL_SYS_DIR="$PWD/build-bench/sys" LL_SOURCE_DIR="$PWD" LL_BUILD_DIR="$PWD/build-bench"
for dir in bench/*/; do
  name=$(basename "$dir")
  if [ -x "$dir/run.sh" ]; then
    echo "== $name"; bash "$dir/run.sh"
  elif [ -x "build-bench/bin/${name}_bench" ]; then
    echo "== $name"; "build-bench/bin/${name}_bench"
  fi
done
