#!/usr/bin/env bash
# SPDX-License-Identifier: MIT
# Builds the libFuzzer targets (preset fuzz, Clang, in build/fuzz) and runs
# every one of them for a bounded time, all at once.
#
#   bash scripts/fuzz.sh            # 30 seconds per target
#   bash scripts/fuzz.sh 600        # ten minutes per target
#
# Every target found in build/fuzz/fuzz/*_fuzz runs, so a new target is
# fuzzed without changing this script. The corpus of each lives in
# build/fuzz/corpus/TARGET and grows from run to run; the compressing targets
# start from the 10 to 20 KB seeds of kx9_fuzz_seeds, the decoder's from
# fuzz/corpus (which library_stream_fuzz, that also expands its input, gets
# too; expand_equivalence_fuzz gets it and the compressing seeds, as data to
# compress). A crash leaves its input as build/fuzz/crash-TARGET-*.
# Prints executions, coverage and the corpus per target, and exits non-zero
# when a target failed. scripts/test.sh runs it; it installs Clang when run as
# root on Debian, and skips the fuzzing (non-zero under CI=true) where it
# cannot.
set -u

root=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
cd "$root" || exit 1
seconds=${1:-30}

mkdir -p build
if ! cmake --preset fuzz >build/fuzz.configure.log 2>&1; then
  tail -n 20 build/fuzz.configure.log >&2
  echo "fuzz.sh: configuring the preset fuzz failed" >&2
  exit 1
fi
if ! cmake --build --preset fuzz >build/fuzz/build.log 2>&1; then
  tail -n 30 build/fuzz/build.log >&2
  echo "fuzz.sh: building the fuzz targets failed; see build/fuzz/build.log" >&2
  exit 1
fi

build/fuzz/fuzz/kx9_fuzz_seeds build/fuzz/seeds >/dev/null || exit 1

targets=()
for binary in build/fuzz/fuzz/*_fuzz; do
  [[ -x $binary ]] && targets+=("$(basename "$binary")")
done
if [[ ${#targets[@]} -eq 0 ]]; then
  echo "fuzz.sh: no fuzz target was built" >&2
  exit 1
fi

echo "fuzz.sh: ${targets[*]}, $seconds s each, in parallel"
pids=()
for target in "${targets[@]}"; do
  corpus=build/fuzz/corpus/$target
  mkdir -p "$corpus"
  seeds=build/fuzz/seeds/$target
  flags=(-max_total_time="$seconds" -timeout=30 -print_final_stats=1
    -artifact_prefix="build/fuzz/crash-$target-")
  if [[ $target == expand_fuzz ]]; then
    seeds=fuzz/corpus
  else
    # Inputs of several chunks from the start (libFuzzer grows them slowly).
    flags+=(-max_len=20000 -len_control=0)
  fi
  [[ -d $seeds ]] || seeds=""
  [[ $target == library_stream_fuzz ]] && seeds+=" fuzz/corpus"
  # Streams to decode as they are, and data to compress at every level.
  [[ $target == expand_equivalence_fuzz ]] && seeds="fuzz/corpus build/fuzz/seeds/compress_fuzz"
  # shellcheck disable=SC2086
  "build/fuzz/fuzz/$target" "${flags[@]}" "$corpus" $seeds >"build/fuzz/$target.log" 2>&1 &
  pids+=($!)
done

status=0
for i in "${!targets[@]}"; do
  target=${targets[$i]}
  log=build/fuzz/$target.log
  if wait "${pids[$i]}"; then
    result=passed
  else
    result=FAILED
    status=1
  fi
  runs=$(grep -o 'stat::number_of_executed_units: *[0-9]*' "$log" | grep -o '[0-9]*$')
  last=$(grep -E '^#[0-9]+.*cov:' "$log" | tail -n 1)
  cov=$(grep -o 'cov: [0-9]*' <<<"$last" | grep -o '[0-9]*')
  ft=$(grep -o 'ft: [0-9]*' <<<"$last" | grep -o '[0-9]*')
  corp=$(grep -o 'corp: [0-9]*/[0-9]*[a-zA-Z]*' <<<"$last" | cut -d' ' -f2)
  largest=$(find "build/fuzz/corpus/$target" -type f -printf '%s\n' | sort -n | tail -n 1)
  printf '  %-20s %s: %s runs, cov %s, ft %s, corpus %s, largest input %s bytes\n' \
    "$target" "$result" "${runs:-?}" "${cov:-?}" "${ft:-?}" "${corp:-?}" "${largest:-0}"
  if [[ $result == FAILED ]]; then
    tail -n 40 "$log" | sed 's/^/    /'
  fi
done
exit "$status"
