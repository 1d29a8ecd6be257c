#!/usr/bin/env bash
# Builds and runs the notes benchmark of the reader: a topic with 10,000,
# 100,000 and 300,000 notes opened, a note saved, one deleted from the notes
# list, the notes list opened and the notes file read; the opens are also
# given as ratios of the same book opened without notes in the same run, and
# the save and the delete at 300,000 notes as ratios of those at 100,000.
set -euo pipefail
cd "$(dirname "$0")/../.."
build="${1:-build-bench}"
if [ ! -f "$build/CMakeCache.txt" ]; then
  cmake -S . -B "$build" -DCMAKE_BUILD_TYPE=Release >/dev/null
fi
cmake --build "$build" --target reader_notes_bench -j3 >/dev/null
json="$(mktemp)"
"$build/bin/reader_notes_bench" --benchmark_out="$json" --benchmark_out_format=json >/dev/null 2>&1
python3 - "$json" <<'PY'
import json, sys
runs = {}
for b in json.load(open(sys.argv[1]))["benchmarks"]:
    if b.get("run_type") == "aggregate" and b.get("aggregate_name") == "median":
        runs[b["run_name"].split("/")[0] + "/" + b["run_name"].split("/")[1]] = b
base = runs["OpenWithoutNotes/0"]["real_time"]
print(f"the book opened without notes (baseline), median: {base:.1f} ms")
for notes in (10000, 100000, 300000):
    print(f"-- {notes:,} notes on one topic")
    for case, what in (("OpenWithNotes", "opened at that topic"),
                       ("OpenWithNotesElsewhere", "on a topic the book lacks, opened")):
        r = runs[f"{case}/{notes}"]
        print(f"{what}: {r['real_time']:.1f} ms, {r['real_time'] / base:.1f}x the baseline,"
              f" {r['rss_mb']:.0f} MB more resident")
    for case, what in (("SaveNote", "a note saved from the editor, page drawn again"),
                       ("DeleteNote", "a note deleted from the notes list, page drawn again"),
                       ("OpenNotesList", "the notes list opened")):
        print(f"{what}: {runs[f'{case}/{notes}']['real_time']:.1f} ms")
    r = runs[f"ReadNotes/{notes}"]
    print(f"the notes file read: {r['real_time']:.1f} ms, {r['ns_per_note']:.0f} ns per note")
# A save or a delete costs time in proportion to the notes: 300,000 within
# 3x the time of 100,000.
print("-- 300,000 notes against 100,000")
for case, what in (("SaveNote", "a note saved"), ("DeleteNote", "a note deleted")):
    ratio = runs[f"{case}/300000"]["real_time"] / runs[f"{case}/100000"]["real_time"]
    print(f"{what}: {ratio:.2f}x the time (linear: 3x)")
PY
rm -f "$json"
