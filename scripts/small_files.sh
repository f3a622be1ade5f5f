#!/usr/bin/env bash
# SPDX-License-Identifier: MIT
# Many small files: the tool against gzip -k and zstd on the same files in
# the same run, where the cost is per file (opening, creating, naming and,
# when asked, syncing) rather than compression.
#
#   bash scripts/small_files.sh [KX9_BINARY] [FILES] [BYTES] [RUNS]
#
# Defaults: build/release/cli/kx9, 2000 files of 4096 bytes, 5 runs;
# KX9_BEFORE=OTHER_KX9 adds a row for another build of the tool. Each
# run compresses every file into a fresh folder on the disk that holds this
# script's checkout (not a tmpfs, where a sync costs nothing), pinned to one
# core with taskset when it is there; the table gives the median wall time
# of the runs and its ratio to gzip -k. gzip and zstd are installed with
# apt-get when missing and the script runs as root on Debian.
set -u
root=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
kx9=$(readlink -f "${1:-$root/build/release/cli/kx9}")
files=${2:-2000}
bytes=${3:-4096}
runs=${4:-5}
[ -x "$kx9" ] || { echo "small_files.sh: no tool at $kx9 (build the release preset)" >&2; exit 1; }

# shellcheck source=lib/packages.sh
source "$root/scripts/lib/packages.sh"
missing=$(missing_packages gzip zstd)
if [ -n "$missing" ] && can_install; then
  # shellcheck disable=SC2086
  apt_install $missing >/dev/null
fi
for tool in gzip zstd; do
  command -v "$tool" >/dev/null 2>&1 || { echo "small_files.sh: $tool is missing" >&2; exit 1; }
done

work=$(mktemp -d "$root/build/small_files.XXXXXX")
trap 'rm -rf "$work"' EXIT
mkdir "$work/source"
# Text that compresses as prose does, different in every file.
words=(window match literal offset length stream block symbol code bits table chunk search the of
  and a header end pair index input output)
for ((i = 0; i < files; i++)); do
  text=""
  while [ "${#text}" -lt "$bytes" ]; do
    text+="${words[RANDOM % ${#words[@]}]} "
  done
  printf '%s' "${text:0:$bytes}" >"$work/source/f$i.txt"
done

pin=()
command -v taskset >/dev/null 2>&1 && pin=(taskset -c "${KX9_CPU:-2}")

# Times "$@" on a fresh copy of the files (their names follow as
# arguments); prints the seconds.
time_once() {
  rm -rf "$work/run"
  cp -r "$work/source" "$work/run"
  sync
  local start end
  start=$(date +%s.%N)
  (cd "$work/run" && "${pin[@]}" "$@" f*.txt) || echo "small_files.sh: $* failed" >&2
  end=$(date +%s.%N)
  awk -v a="$start" -v b="$end" 'BEGIN {printf "%.4f\n", b - a}' 
}

median() { sort -g | awk '{v[NR] = $1} END {printf "%.3f", NR % 2 ? v[(NR + 1) / 2] : (v[NR / 2] + v[NR / 2 + 1]) / 2}'; }

declare -A seconds
names=("gzip -k" "zstd -q" "zstd -q -1" "kx9" "kx9 --synchronous")
commands=("gzip -k" "zstd -q" "zstd -q -1" "$kx9" "$kx9 --synchronous")
# KX9_BEFORE names another build of the tool to time beside this one.
if [ -n "${KX9_BEFORE:-}" ]; then
  names+=("kx9 (KX9_BEFORE)")
  commands+=("$(readlink -f "$KX9_BEFORE")")
fi
# The commands take turns within each run, so that a change in the
# machine's load falls on all of them alike.
declare -A samples
for ((run = 0; run < runs; run++)); do
  for k in "${!names[@]}"; do
    # shellcheck disable=SC2086
    samples[$k]+="$(time_once ${commands[$k]}) "
  done
done

echo "$files files of $bytes bytes, median of $runs runs${pin:+, ${pin[*]}}"
printf '%-22s %10s %12s\n' "command" "seconds" "vs gzip -k"
for k in "${!names[@]}"; do
  seconds[$k]=$(tr ' ' '\n' <<<"${samples[$k]}" | grep . | median)
done
gzip_index=0
for k in "${!names[@]}"; do
  ratio=$(awk -v a="${seconds[$k]}" -v b="${seconds[$gzip_index]}" 'BEGIN {print a / b}')
  printf '%-22s %10s %11.2fx\n' "${names[$k]}" "${seconds[$k]}" "$ratio"
done
