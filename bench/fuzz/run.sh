#!/usr/bin/env bash
# Fuzz target speed: executions per second of the URL-pattern and regex
# targets, a baseline build beside the current one (both preset "fuzz").
# Usage: bench/fuzz/run.sh BASE_BUILD NEW_BUILD [rounds] [seconds]
# Each round runs every target of both builds at once, each on a core of its
# own (FUZZ_BENCH_CORES, four CPUs, default the last four), from an empty
# corpus and the seeds both source trees have, for `seconds` (default 30).
# Then both replay one fixed corpus, the one the current build grew in the
# first round, so that the work compared does not depend on what each
# fuzzer happened to explore.
set -euo pipefail
if [[ $# -lt 2 || ! -x "${2:-}/tests/fuzz/fuzz-regex" ]]; then
  echo "-- skipped: needs two fuzz builds: bench/fuzz/run.sh BASE_BUILD NEW_BUILD"
  exit 0
fi
base=$(realpath "$1")
new=$(realpath "$2")
rounds=${3:-7}
seconds=${4:-30}
targets=(url_pattern regex)
cpus=$(nproc)
read -r -a cores <<<"${FUZZ_BENCH_CORES:-$((cpus - 4)) $((cpus - 3)) $((cpus - 2)) $((cpus - 1))}"
source_of() { sed -n 's/^CMAKE_HOME_DIRECTORY:INTERNAL=//p' "$1/CMakeCache.txt"; }
tmp=$(mktemp -d)
trap 'rm -rf "$tmp"' EXIT

# Seeds: the committed inputs both trees have (a newer tree's may stop an
# older harness on purpose).
for target in "${targets[@]}"; do
  mkdir -p "$tmp/seeds/$target"
  for seed in "$(source_of "$new")/tests/fuzz/corpus/$target"/*; do
    old="$(source_of "$base")/tests/fuzz/corpus/$target/$(basename "$seed")"
    [[ -f $old ]] && cp "$seed" "$tmp/seeds/$target/"
  done
done

fuzz() {  # build target core corpus log [options...]
  local build=$1 target=$2 core=$3 corpus=$4 log=$5
  shift 5
  (cd "$tmp" && taskset -c "$core" "$build/tests/fuzz/fuzz-$target" "$corpus" "$tmp/seeds/$target" \
    -timeout=20 -rss_limit_mb=4096 -print_final_stats=1 "$@" >"$log" 2>&1) || true
}

for ((round = 1; round <= rounds; round++)); do
  slot=0
  for target in "${targets[@]}"; do
    for which in base new; do
      build=$base
      [[ $which == new ]] && build=$new
      mkdir -p "$tmp/corpus/$round-$which-$target"
      fuzz "$build" "$target" "${cores[$slot]}" "$tmp/corpus/$round-$which-$target" \
        "$tmp/$round-$which-$target.log" -max_total_time="$seconds" &
      slot=$((slot + 1))
    done
  done
  wait
  for target in "${targets[@]}"; do
    for which in base new; do
      rate=$(sed -n 's/^stat::average_exec_per_sec: *//p' "$tmp/$round-$which-$target.log")
      echo "$target $which ${rate:-0}" >>"$tmp/rates"
    done
  done
done

for target in "${targets[@]}"; do
  fixed="$tmp/corpus/1-new-$target"
  for which in base new; do
    build=$base
    [[ $which == new ]] && build=$new
    start=$(date +%s%N)
    fuzz "$build" "$target" "${cores[0]}" "$fixed" "$tmp/replay-$which-$target.log" -runs=0
    echo "$target $which $(($(date +%s%N) - start)) $(find "$fixed" -type f | wc -l)" >>"$tmp/replays"
  done
done

python3 - "$tmp" "$rounds" "$seconds" <<'PY'
import statistics, sys
tmp, rounds, seconds = sys.argv[1], sys.argv[2], sys.argv[3]
rates = {}
for line in open(f"{tmp}/rates"):
    target, which, rate = line.split()
    rates.setdefault((target, which), []).append(float(rate))
print(f"-- executions per second, {rounds} rounds of {seconds} s, baseline and current side by side")
for target in ("url_pattern", "regex"):
    b, n = rates[(target, "base")], rates[(target, "new")]
    per_round = " ".join(f"{y / x:.1f}" if x else "-" for x, y in zip(b, n))
    print(f"  {target:12} baseline mean {statistics.mean(b):8.0f} median {statistics.median(b):8.0f}")
    print(f"  {'':12} current  mean {statistics.mean(n):8.0f} median {statistics.median(n):8.0f}")
    print(f"  {'':12} ratio of means {statistics.mean(n) / statistics.mean(b):.1f} (target >= 20), "
          f"of medians {statistics.median(n) / statistics.median(b):.1f}; per round {per_round}")
print("-- one fixed corpus (grown by the current build in round 1) replayed by both")
replays = {}
for line in open(f"{tmp}/replays"):
    target, which, ns, count = line.split()
    replays[(target, which)] = (int(ns) / 1e6, int(count))
for target in ("url_pattern", "regex"):
    (b, count), (n, _) = replays[(target, "base")], replays[(target, "new")]
    print(f"  {target:12} {count} inputs: baseline {b:8.0f} ms, current {n:8.0f} ms, "
          f"{b * 1e3 / count:.0f} vs {n * 1e3 / count:.0f} us per input, ratio {b / n:.1f}")
PY
