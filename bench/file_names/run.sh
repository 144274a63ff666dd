#!/usr/bin/env bash
# Download names. Usage: bench/file_names/run.sh BUILD_DIR [repeats]
# A suggested name that starts with 100k, then 1M dots and spaces is cleaned
# (the trim runs on the window's thread), alternating with the baseline of
# decoding and encoding the same text once; the medians are compared.
# Target: within 4x of the baseline at both sizes, so the cleaning grows as
# the baseline's linear work does (one erase per leading dot took 342 ms at
# 100k and 27.7 s at 1M).
set -euo pipefail
build=$(realpath "$1")
repeats=${2:-7}
for characters in 100000 1000000; do
  echo "$characters"
  "$build/bench/file_names/bench-file-names" "$characters" "$repeats"
done | python3 -c '
import statistics, sys
runs, size = {}, None
for line in sys.stdin:
    parts = line.split()
    if len(parts) == 1:
        size = int(parts[0])
        continue
    runs.setdefault(size, {}).setdefault(parts[0], []).append(float(parts[1]))
medians, bases = {}, {}
for size, rows in runs.items():
    clean, base = statistics.median(rows["clean"]), statistics.median(rows["baseline"])
    medians[size], bases[size] = clean, base
    count = len(rows["clean"])
    print(f"-- {size} leading dots and spaces, median of {count} runs each")
    print(f"  baseline (decode + encode) {base * 1e3:8.2f} ms")
    print(f"  clean_file_name            {clean * 1e3:8.2f} ms")
    print(f"  ratio {clean / base:.2f} (target <= 4.00)")
small, large = sorted(medians)
print(f"-- growth from {small} to {large}: {medians[large] / medians[small]:.1f}x, baseline {bases[large] / bases[small]:.1f}x")
'
