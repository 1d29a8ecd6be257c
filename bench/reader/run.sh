#!/usr/bin/env bash
# Builds and runs the reader benchmark; prints the median start-up time on a
# generated 5,000-topic book and the next-topic times with their ratios to
# the bare page load measured in the same run, also for topics longer than
# the pane.
set -euo pipefail
cd "$(dirname "$0")/../.."
build="${1:-build-bench}"
if [ ! -f "$build/CMakeCache.txt" ]; then
  cmake -S . -B "$build" -DCMAKE_BUILD_TYPE=Release >/dev/null
fi
cmake --build "$build" --target reader_bench -j3 >/dev/null
json="$(mktemp)"
"$build/bin/reader_bench" --benchmark_out="$json" --benchmark_out_format=json >/dev/null 2>&1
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
    large = runs[f"{case}/iterations:3/repeats:3/manual_time"]["real_time"]
    print(f"vmkb first page of a 28,000-topic book without contents, {what}, median: {large:.1f} ms")
base = runs["LoadPageOnly"]["real_time"]
for case in ("NextTopicWarmCache", "NextTopicEmptyCache"):
    t = runs[case]["real_time"] / 2
    print(f"{case}: {t:.1f} us per topic, {t / (base / 2):.2f}x the bare page load")
long = runs["NextTopicWarmCacheLongPages"]["real_time"] / 2
longBase = runs["LoadPageOnlyLongPages"]["real_time"] / 2
print(f"NextTopicWarmCacheLongPages (topics longer than the pane): {long:.1f} us per topic,"
      f" {long / longBase:.2f}x the bare page load of those pages")
shown = runs["LoadPageShown"]["real_time"]
print(f"a shown bare pane: {shown / 2:.1f} us per page, {shown / base:.2f}x the bare page load;"
      f" NextTopicWarmCache is {runs['NextTopicWarmCache']['real_time'] / shown:.2f}x it")
PY
rm -f "$json"
