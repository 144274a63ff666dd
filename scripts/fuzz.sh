#!/usr/bin/env bash
# Builds the libFuzzer targets of tests/fuzz (clang-19, ASan+UBSan, preset
# "fuzz", build/fuzz) and runs each for FUZZ_SECONDS (default 60), FUZZ_JOBS
# targets at a time (default 3). Seeds come from the test data
# (tests/fuzz/seeds.py) and the committed corpus; inputs that find something
# are written to build/fuzz/findings/TARGET/, the grown corpus to
# build/fuzz/corpus/TARGET/. Exits non-zero when a target found something.
# Usage: scripts/fuzz.sh [TARGET...]   (default: every target)
set -euo pipefail
cd "$(dirname "$0")/.."
seconds=${FUZZ_SECONDS:-60}
[[ -n $seconds ]] || seconds=60
jobs=${FUZZ_JOBS:-3}

# clang-14 cannot compile libstdc++-12's <expected>; clang-19 is in Debian 12.
if ! command -v clang++-19 >/dev/null || ! dpkg -s libclang-rt-19-dev >/dev/null 2>&1; then
  sudo_cmd=()
  [[ $(id -u) -eq 0 ]] || sudo_cmd=(sudo)
  "${sudo_cmd[@]}" apt-get install -y -o DPkg::Lock::Timeout=600 clang-19 libclang-rt-19-dev
fi

cmake --preset fuzz >/dev/null
cmake --build --preset fuzz -j"${FUZZ_BUILD_JOBS:-6}" --target fuzzers

build=build/fuzz
targets=("$@")
if [[ ${#targets[@]} -eq 0 ]]; then
  for source in tests/fuzz/*_fuzz.cpp; do
    name=$(basename "$source" _fuzz.cpp)
    targets+=("$name")
  done
fi
rm -rf "$build/seeds"
python3 tests/fuzz/seeds.py "$build/seeds"
mkdir -p "$build/logs"
for name in "${targets[@]}"; do
  mkdir -p "$build/corpus/$name" "$build/findings/$name" "$build/seeds/$name"
done

run_one() {
  local name=$1
  "$build/tests/fuzz/fuzz-$name" "$build/corpus/$name" "tests/fuzz/corpus/$name" "$build/seeds/$name" \
    -max_total_time="$seconds" -timeout=20 -rss_limit_mb=4096 -print_final_stats=1 \
    -artifact_prefix="$build/findings/$name/" >"$build/logs/$name.log" 2>&1 || true
}
export -f run_one
export build seconds
printf '%s\n' "${targets[@]}" | xargs -P "$jobs" -I{} bash -c 'run_one {}'

status=0
printf '%-16s %14s %9s %s\n' target executions findings log
for name in "${targets[@]}"; do
  runs=$(sed -n 's/^stat::number_of_executed_units: *//p' "$build/logs/$name.log" | tail -1)
  found=$(find "$build/findings/$name" -type f | wc -l)
  printf '%-16s %14s %9s %s\n' "$name" "${runs:-?}" "$found" "$build/logs/$name.log"
  [[ $found -eq 0 && -n $runs ]] || status=1
done
exit $status
