#!/usr/bin/env bash
# SPDX-License-Identifier: MIT
# Builds and runs the benchmarks: kx9 against zlib (with its default window
# and with kx9's 4096-byte window), lz4 and zstd, over the generated corpus,
# the hard cases, real files of this machine and the files of KX9_BENCH_FILES
# (colon separated); then kx9_cmp.dll, cross-built for 32-bit Windows, on the
# same files under Wine; then kx9-2 on a 256 MiB input; then decompression
# (kx9 one-shot and streaming against zlib, libdeflate, lz4 and zstd, with
# memcpy as the limit); then the memory report and the cost of the library
# lock on a 100-byte call. Prints the summary tables; the full native
# results go to build/bench/kx9_bench.json.
#
#   scripts/bench.sh                   # everything, median of 5 repetitions
#   scripts/bench.sh --quick           # smoke run: one run each, no slow levels, no 256 MiB
#   scripts/bench.sh --instructions    # instructions per byte under callgrind, both directions
#   scripts/bench.sh --benchmark_filter=text/   # other arguments go to kx9_bench
#   KX9_BENCH_FILES=/path/a:/path/b scripts/bench.sh
#
# On Debian it installs the packages it needs when run as root; otherwise it
# names the missing ones and stops. Without the cross compiler or Wine (and no
# way to install them) the DLL columns show "-" and a note says why.
set -euo pipefail

cd "$(dirname "$0")/.."
root=$PWD

quick=0
instructions=0
args=()
for arg in "$@"; do
  case "$arg" in
    --quick) quick=1 ;;
    --instructions) instructions=1 ;;
    *) args+=("$arg") ;;
  esac
done

# can_install, installed, missing_packages, apt_install, add_i386_architecture
apt_quiet=-qq
apt_recommends=0
# shellcheck source=scripts/lib/packages.sh
source "$root/scripts/lib/packages.sh"

# --- Native packages ------------------------------------------------------

packages=(cmake make g++ libbenchmark-dev zlib1g-dev liblz4-dev libzstd-dev libdeflate-dev)
if ((instructions)); then
  packages+=(valgrind)
fi

if command -v dpkg >/dev/null 2>&1; then
  read -ra missing <<<"$(missing_packages "${packages[@]}")"
  if ((${#missing[@]} > 0)); then
    if [[ $(id -u) -ne 0 ]]; then
      echo "bench.sh: missing packages: ${missing[*]}" >&2
      echo "bench.sh: install them as root: apt-get install -y ${missing[*]}" >&2
      exit 1
    fi
    echo "bench.sh: installing ${missing[*]}" >&2
    apt_install "${missing[@]}"
  fi
else
  echo "bench.sh: no dpkg here; assuming Google Benchmark, zlib, lz4 and zstd are installed" >&2
fi

cmake --preset bench >/dev/null
cmake --build --preset bench

bin=build/bench/bench
corpus=build/bench/corpus
# Written once, so that the native benchmark, the Windows host and the
# instruction counts all see the same bytes.
rm -rf "$corpus"
"$bin/kx9_bench" --write_corpus="$corpus"

# --- Instructions per byte ------------------------------------------------

if ((instructions)); then
  # callgrind runs some 50 times slower than the machine, so each run
  # compresses at most the first megabyte of its file, and the runs go in
  # parallel (instruction counts do not depend on the load).
  max_bytes=1000000
  codecs=(kx9-1 kx9-2 zlib-1-w12 zlib-6-w12 zlib-9-w12 zlib-1 lz4 zstd-1)
  out=build/bench/callgrind
  rm -rf "$out"
  mkdir -p "$out"
  jobs=$(nproc 2>/dev/null || echo 2)
  echo "bench.sh: ${#codecs[@]} codecs x $(wc -l <"$corpus/manifest.tsv") files under callgrind," \
    "$jobs at a time" >&2
  while IFS=$'\t' read -r _ _ file; do
    for codec in "${codecs[@]}"; do
      printf '%s %s\n' "$file" "$codec"
    done
  done <"$corpus/manifest.tsv" |
    xargs -P "$jobs" -n 2 sh -c '
      out=$1 bin=$2 corpus=$3 max=$4 file=$5 codec=$6
      valgrind --tool=callgrind --instr-atstart=no --callgrind-out-file="$out/$file.$codec.out" \
        "$bin/kx9_count" "$codec" "$corpus/$file" "$max" >"$out/$file.$codec.log" 2>&1 ||
        echo failed >>"$out/$file.$codec.log"
    ' sh "$out" "$bin" "$corpus" "$max_bytes"
  echo
  echo "Instructions per input byte: one compression call of the first $max_bytes bytes of"
  echo "each file under valgrind --tool=callgrind, instrumentation on for that call only"
  failed=0
  printf '%-14s %10s' file bytes
  for codec in "${codecs[@]}"; do
    printf ' %10s' "$codec"
  done
  printf '\n'
  declare -A all_instructions=()
  all_bytes=0
  while IFS=$'\t' read -r name bytes file; do
    used=$((bytes < max_bytes ? bytes : max_bytes))
    all_bytes=$((all_bytes + used))
    printf '%-14s %10d' "$name" "$used"
    for codec in "${codecs[@]}"; do
      total=""
      if [[ -f $out/$file.$codec.out ]] && ! grep -qx failed "$out/$file.$codec.log"; then
        # "totals:" counts the whole run; instrumentation was on for the
        # compression call only.
        total=$(awk '/^totals:/ { print $2; exit }' "$out/$file.$codec.out")
      fi
      if [[ -n $total ]] && ((used > 0)); then
        awk -v t="$total" -v n="$used" 'BEGIN { printf " %10.1f", t / n }'
        if [[ ${all_instructions[$codec]:-} != FAIL ]]; then
          all_instructions[$codec]=$((${all_instructions[$codec]:-0} + total))
        fi
      else
        printf ' %10s' FAIL
        all_instructions[$codec]=FAIL
        failed=1
      fi
    done
    printf '\n'
  done <"$corpus/manifest.tsv"
  printf '%-14s %10d' all "$all_bytes"
  for codec in "${codecs[@]}"; do
    total=${all_instructions[$codec]:-FAIL}
    if [[ $total == FAIL ]] || ((all_bytes == 0)); then
      printf ' %10s' -
    else
      awk -v t="$total" -v n="$all_bytes" 'BEGIN { printf " %10.1f", t / n }'
    fi
  done
  printf '\n'

  # Decompression: one whole decode of each of the decompression benchmark's
  # files per codec, instrumented alone, as instructions per output byte.
  expand_codecs=(kx9 kx9-stream zlib libdeflate lz4 zstd-1 zstd-3)
  expand_files=(sys-text sys-headers sys-x86-64 sys-xml sys-json sys-gz runs-L9 acgt short-periods)
  for file in "${expand_files[@]}"; do
    for codec in "${expand_codecs[@]}"; do
      printf '%s %s\n' "$file" "$codec"
    done
  done |
    xargs -P "$jobs" -n 2 sh -c '
      out=$1 bin=$2 file=$3 codec=$4
      valgrind --tool=callgrind --instr-atstart=no --callgrind-out-file="$out/expand.$file.$codec.out" \
        "$bin/kx9_expand_bench" --count="$codec" --file="$file" >"$out/expand.$file.$codec.log" 2>&1 ||
        echo failed >>"$out/expand.$file.$codec.log"
    ' sh "$out" "$bin"
  echo
  echo "Instructions per output byte: one decompression of each file under callgrind"
  printf '%-14s %10s' file bytes
  for codec in "${expand_codecs[@]}"; do
    printf ' %10s' "$codec"
  done
  printf '\n'
  for file in "${expand_files[@]}"; do
    log=$out/expand.$file.kx9.log
    if [[ ! -f $log ]] || grep -qx failed "$log"; then
      printf '%-14s %10s\n' "$file" "-"
      failed=1
      continue
    fi
    # The program's line "kx9 FILE BYTES", among valgrind's own.
    bytes=$(awk '$1 == "kx9" { print $3; exit }' "$log")
    printf '%-14s %10d' "$file" "$bytes"
    for codec in "${expand_codecs[@]}"; do
      base=$out/expand.$file.$codec
      if [[ -f $base.out ]] && ! grep -qx failed "$base.log"; then
        awk -v n="$bytes" '/^totals:/ { printf " %10.2f", $2 / n; exit }' "$base.out"
      else
        printf ' %10s' FAIL
        failed=1
      fi
    done
    printf '\n'
  done
  if ((failed)); then
    echo "  FAIL: a run failed or its output did not decode (see $out/*.log)"
    exit 1
  fi
  exit 0
fi

# --- The Windows DLL under Wine -----------------------------------------

if ((quick)); then
  repetitions=1
  # The three slowest levels take most of the time of a run; a smoke run
  # leaves them out (a --benchmark_filter given here replaces this one).
  native_flags=(--benchmark_min_time=0.01 --benchmark_repetitions=1
    "--benchmark_filter=-/(zstd-19|lz4hc-9|zlib-9)/")
  echo "bench.sh: --quick: one run each, without zstd-19, lz4hc-9 and zlib-9," \
    "and without the 256 MiB input" >&2
else
  repetitions=5
  # 0.1 s per repetition keeps the whole matrix to a few minutes on one core.
  native_flags=(--benchmark_min_time=0.1 --benchmark_repetitions=5 --large_input_mb=256)
fi

have_cross_tools() {
  command -v i686-w64-mingw32-g++ >/dev/null 2>&1 && command -v wine >/dev/null 2>&1 &&
    { ! command -v dpkg >/dev/null 2>&1 || installed wine32:i386; }
}

dll_results=build/bench/dll_results.tsv
dll_note=""
rm -f "$dll_results"
if ! have_cross_tools && can_install; then
  echo "bench.sh: installing the MinGW-w64 cross compiler and Wine" >&2
  add_i386_architecture
  apt_install g++-mingw-w64-i686 wine wine32:i386 ||
    echo "bench.sh: installing the cross compiler and Wine failed" >&2
fi
if ! have_cross_tools; then
  dll_note="no i686-w64-mingw32-g++, wine or wine32:i386 here; as root on Debian this script"
  dll_note+=" installs them"
elif ! { echo "bench.sh: cross-building kx9_cmp.dll and kx9_dll_bench.exe (preset bench-mingw)" >&2 &&
  mkdir -p build/bench-mingw &&
  cmake --preset bench-mingw >build/bench-mingw/build.log 2>&1 &&
  cmake --build --preset bench-mingw >>build/bench-mingw/build.log 2>&1; }; then
  tail -n 20 build/bench-mingw/build.log >&2
  dll_note="the cross build (preset bench-mingw) failed; see build/bench-mingw/build.log"
else
  export WINEPREFIX="$root/build/bench-mingw/wineprefix"
  export WINEDEBUG=-all
  export WINEDLLOVERRIDES="mscoree,mshtml="
  if [[ ! -d $WINEPREFIX ]]; then
    echo "bench.sh: making the Wine prefix $WINEPREFIX" >&2
    wine wineboot --init >/dev/null 2>&1 || true
  fi
  echo "bench.sh: timing kx9_cmp.dll under Wine, $repetitions timed call(s) per file and type" >&2
  if ! wine build/bench-mingw/bin/kx9_dll_bench.exe "$corpus" "$repetitions" >"$dll_results"; then
    dll_note="kx9_dll_bench failed under Wine"
    rm -f "$dll_results"
  fi
fi
if [[ -n $dll_note ]]; then
  echo "bench.sh: no DLL figures: $dll_note" >&2
fi

# --- Native benchmarks ------------------------------------------------------

dll_flags=()
if [[ -f $dll_results ]]; then
  dll_flags=(--dll_results="$dll_results")
else
  dll_flags=(--dll_note="$dll_note")
fi
# Later arguments win, so those given to this script override the defaults.
"$bin/kx9_bench" --corpus="$corpus" --summary_only "${native_flags[@]}" "${dll_flags[@]}" \
  --benchmark_out=build/bench/kx9_bench.json --benchmark_out_format=json "${args[@]}"
echo
if ((quick)); then
  "$bin/kx9_expand_bench" --repetitions=1 --min_time=0.01
else
  "$bin/kx9_expand_bench"
fi
echo
"$bin/kx9_memory_report"
echo
"$bin/kx9_lock_bench"
if [[ -z $dll_note && -f build/bench-mingw/bin/kx9_lock_bench.exe ]]; then
  echo "32-bit Windows build under Wine:"
  wine build/bench-mingw/bin/kx9_lock_bench.exe
fi
