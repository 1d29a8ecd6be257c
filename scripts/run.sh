#!/usr/bin/env bash
# Installs what is missing, builds the programs with what they need at run
# time (no tests, no benchmarks) and starts the library manager on the sample
# library in build/sys/samples. Without a display it runs under Xvfb, saves a
# screenshot and says where. Build jobs: CMAKE_BUILD_PARALLEL_LEVEL, or every
# core.
set -euo pipefail
cd "$(dirname "$0")/.."
source scripts/lib.sh
bash scripts/deps.sh
# Configured once: later builds re-run CMake themselves when a CMakeLists.txt
# changes. A folder configured by an older script, without the launchers, is
# configured again, or it would not know the ll_run target.
if [ ! -f build/CMakeCache.txt ] || ! grep -q 'job-slot.sh' build/CMakeCache.txt; then
  ll_stage "configure build" ll_configure build -DCMAKE_BUILD_TYPE=RelWithDebInfo -DLL_BENCH=ON
fi
ll_stage "build the programs and build/sys" cmake --build build -j"$(ll_jobs)" --target ll_run
sys="$PWD/build/sys"
echo "System directory: $sys"
ls "$sys"
if [ ! -x build/bin/vmks ]; then
  echo "The library manager is not built yet; the system directory above holds the libraries and sample books."
  exit 0
fi
# A user of its own, whose book search path is the sample library.
home="$PWD/build/home"
mkdir -p "$home/.KWD/QVL"
if [ ! -f "$home/.KWD/QVL/pgwr.ini" ]; then
  printf 'KWD Lumeleaf Reader\nBook Search Path=%s\nNotes Search Path=\n' "$sys/samples" >"$home/.KWD/QVL/pgwr.ini"
fi
if [ -n "${DISPLAY:-}" ]; then
  exec build/bin/vmks -d "$sys" -z "$home" "$@"
fi
shot="$PWD/build/screenshot.png"
xvfb-run -a -s "-screen 0 1280x900x24" bash -c '
  "$1" -d "$2" -z "$4" "${@:5}" & pid=$!
  # The picture is taken once the library window is mapped and has had a
  # moment to paint (at most 20 seconds, in case it never comes).
  for ((i = 0; i < 200; i++)); do
    xwininfo -root -tree 2>/dev/null | grep -q "Shelf Organizer" && break
    kill -0 $pid 2>/dev/null || break
    sleep 0.1
  done
  sleep 1
  import -window root "$3"
  kill $pid 2>/dev/null || true' _ "$PWD/build/bin/vmks" "$sys" "$shot" "$home" "$@"
echo "No display: ran the library manager under Xvfb; screenshot saved to $shot"
