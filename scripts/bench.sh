#!/usr/bin/env bash
# Builds and runs the benchmarks: kx9 against zlib, lz4 and zstd over the
# generated corpus (and the files in KX9_BENCH_FILES, colon separated), then
# the memory report. Prints the summary tables; the full results go to
# build/bench/kx9_bench.json.
#
#   scripts/bench.sh                      # the whole matrix, about a minute
#   scripts/bench.sh --benchmark_filter=text     # arguments go to kx9_bench
#   KX9_BENCH_FILES=/path/a:/path/b scripts/bench.sh
#
# On Debian it installs the packages it needs when run as root; otherwise it
# names the missing ones and stops.
set -euo pipefail

cd "$(dirname "$0")/.."

packages=(cmake make g++ libbenchmark-dev zlib1g-dev liblz4-dev libzstd-dev)

if command -v dpkg >/dev/null 2>&1; then
  missing=()
  for package in "${packages[@]}"; do
    if ! dpkg -s "$package" >/dev/null 2>&1; then
      missing+=("$package")
    fi
  done
  if ((${#missing[@]} > 0)); then
    if [[ $(id -u) -ne 0 ]]; then
      echo "bench.sh: missing packages: ${missing[*]}" >&2
      echo "bench.sh: install them as root: apt-get install -y ${missing[*]}" >&2
      exit 1
    fi
    echo "bench.sh: installing ${missing[*]}" >&2
    export DEBIAN_FRONTEND=noninteractive
    apt-get update -qq
    apt-get install -y -qq --no-install-recommends "${missing[@]}"
  fi
else
  echo "bench.sh: no dpkg here; assuming Google Benchmark, zlib, lz4 and zstd are installed" >&2
fi

cmake --preset bench >/dev/null
cmake --build --preset bench

bin=build/bench/bench
# 0.2 s per benchmark keeps the whole matrix to about a minute on one core;
# raise it (a later --benchmark_min_time wins) for steadier figures.
"$bin/kx9_bench" --summary_only --benchmark_min_time=0.2 \
  --benchmark_out=build/bench/kx9_bench.json --benchmark_out_format=json "$@"
echo
"$bin/kx9_memory_report"
