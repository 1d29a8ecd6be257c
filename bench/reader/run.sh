#!/usr/bin/env bash
# Builds and runs the reader benchmark; prints the median start-up time on a
# generated 5,000-topic book, the time until the first page of a generated
# 28,000-topic book without contents is drawn, and the next-topic times with
# their ratios to the bare page load measured in the same run, also for
# topics longer than the pane, Expand all, Collapse All, Select All and
# Deselect All on the large book's contents tree, and topics carrying 1,000,
# 10,000 and 100,000 notes.
set -euo pipefail
cd "$(dirname "$0")/../.."
build="${1:-build-bench}"
if [ ! -f "$build/CMakeCache.txt" ]; then
  cmake -S . -B "$build" -DCMAKE_BUILD_TYPE=Release >/dev/null
fi
cmake --build "$build" --target reader_bench -j3 >/dev/null
json="$(mktemp)"
# The reader runs on an X server with a window manager, as a user starts it:
# under Xvfb with openbox when there is no display.
if [ -n "${DISPLAY:-}" ]; then
  "$build/bin/reader_bench" --benchmark_out="$json" --benchmark_out_format=json >/dev/null 2>&1
else
  xvfb-run -a -s "-screen 0 1280x900x24" bash -c '
    openbox >/dev/null 2>&1 & wm=$!
    sleep 1
    "$@"; status=$?
    kill $wm
    exit $status' _ "$build/bin/reader_bench" --benchmark_out="$json" --benchmark_out_format=json >/dev/null 2>&1
fi
python3 - "$json" <<'PY'
import json, sys
runs = {}
for b in json.load(open(sys.argv[1]))["benchmarks"]:
    name = b["run_name"] if b.get("run_type") == "aggregate" else b["name"]
    if b.get("run_type") == "aggregate" and b.get("aggregate_name") != "median":
        continue
    runs[name] = b
start = runs["StartAtMiddleTopic/iterations:5/repeats:5/manual_time"]
print(f"vmkb start at topic 2501 of 5000, median: {start['real_time']:.1f} ms")
for case, what in (("StartLargeBookFirstOpen", "first open"), ("StartLargeBookLaterOpen", "later open")):
    large = runs[f"{case}/iterations:3/repeats:5/manual_time"]
    print(f"vmkb first page drawn, 28,000-topic book without contents, {what}, median: {large['real_time']:.1f} ms")
print(f"vmkb first page drawn, 28,000-topic book without contents, the series' first start: {large['first_run_ms']:.1f} ms")
first = runs["StartLargeBookFirstOpen/iterations:3/repeats:5/manual_time"]["real_time"]
later = runs["StartLargeBookLaterOpen/iterations:3/repeats:5/manual_time"]["real_time"]
print(f"the later open (contents list kept) draws its first page at {later / first:.2f}x the first open's time")
base = runs["LoadPageOnly"]["real_time"]
for case in ("NextTopicWarmCache", "NextTopicEmptyCache"):
    t = runs[case]["real_time"] / 2
    print(f"{case}: {t:.1f} us per topic, {t / (base / 2):.2f}x the bare page load")
long = runs["NextTopicWarmCacheLongPages"]["real_time"] / 2
longBase = runs["LoadPageOnlyLongPages"]["real_time"] / 2
print(f"NextTopicWarmCacheLongPages (topics longer than the pane): {long:.1f} us per topic,"
      f" {long / longBase:.2f}x the bare page load of those pages")
for case, what in (("ExpandAllLargeBook", "Expand all"), ("CollapseAllLargeBook", "Collapse All"),
                   ("SelectAllExpandedLargeBook", "Select All (expanded)"),
                   ("SelectAllCollapsedLargeBook", "Select All (collapsed)"),
                   ("DeselectAllExpandedLargeBook", "Deselect All (expanded)"),
                   ("DeselectAllCollapsedLargeBook", "Deselect All (collapsed)")):
    tree = runs[f"{case}/iterations:1/repeats:3/manual_time"]
    print(f"{what} on the contents tree of the 28,000-topic book, median: {tree['real_time']:.1f} ms"
          f" ({tree['rows']:.0f} rows shown after it)")
select_all = runs["SelectAllExpandedLargeBook/iterations:1/repeats:3/manual_time"]["real_time"]
for case, what in (("ShiftEndExpandedLargeBook", "Shift+End from the middle row"),
                   ("ShiftEndAfterSelectAllLargeBook", "Shift+End from the middle row after Select All"),
                   ("ShiftHomeAfterShiftEndLargeBook", "Shift+Home after Shift+End from the middle row")):
    t = runs[f"{case}/iterations:1/repeats:3/manual_time"]["real_time"]
    print(f"{what} on the expanded contents tree of the 28,000-topic book, median: {t:.1f} ms,"
          f" {t / select_all:.2f}x Select All (expanded)")
for notes in (1000, 10000, 100000):
    t = runs[f"ShowTopicWithNotes/{notes}/iterations:1/repeats:3/manual_time"]["real_time"]
    print(f"a topic with {notes:,} notes, built and drawn, median: {t:.1f} ms")
shown = runs["LoadPageShown"]["real_time"]
print(f"a shown bare pane: {shown / 2:.1f} us per page, {shown / base:.2f}x the bare page load;"
      f" NextTopicWarmCache is {runs['NextTopicWarmCache']['real_time'] / shown:.2f}x it")
PY
rm -f "$json"
# Topics with many notes: their own benchmark program.
bash bench/reader/notes.sh "$build"
