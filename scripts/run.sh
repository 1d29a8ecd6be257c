#!/usr/bin/env bash
# Installs what is missing, builds Lumeleaf and starts the reader on the
# sample library in build/sys. Without a display it runs under Xvfb, saves a
# screenshot and says where.
set -euo pipefail
cd "$(dirname "$0")/.."
bash scripts/deps.sh
cmake -S . -B build -DCMAKE_BUILD_TYPE=RelWithDebInfo >/dev/null
cmake --build build -j"$(nproc)"
sys="$PWD/build/sys"
echo "System directory: $sys"
ls "$sys"
if [ ! -x build/bin/vmkb ]; then
  echo "The reader program is not built yet; the system directory above holds the libraries and sample books."
  exit 0
fi
if [ -n "${DISPLAY:-}" ]; then
  exec build/bin/vmkb -d "$sys" "$@"
fi
shot="$PWD/build/screenshot.png"
xvfb-run -a -s "-screen 0 1280x900x24" bash -c '
  "$1" -d "$2" "${@:4}" & pid=$!
  sleep 4
  import -window root "$3"
  kill $pid 2>/dev/null || true' _ "$PWD/build/bin/vmkb" "$sys" "$shot" "$@"
echo "No display: ran the reader under Xvfb; screenshot saved to $shot"
