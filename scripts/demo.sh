#!/usr/bin/env bash
# SPDX-License-Identifier: MIT
# Builds the kx9 tool, compresses a file with both dictionaries (the module's
# default stream) and at levels -1 and -9, checks that each stream expands
# back to the same bytes, and prints sizes and ratios.
#
# Usage: scripts/demo.sh [FILE]
#   FILE defaults to the sample text in data/. Nothing is written beside it:
#   the streams go to a temporary folder that is removed at the end.
set -euo pipefail

root="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
input="${1:-$root/data/notes_on_compression.txt}"
shown="${1:-data/notes_on_compression.txt}"

die() {
  echo "demo: $*" >&2
  exit 1
}

[ $# -le 1 ] || die "usage: scripts/demo.sh [FILE]"
if [ ! -f "$input" ] || [ ! -r "$input" ]; then
  die "$input: not a readable regular file"
fi

# --- Tools ------------------------------------------------------------------
# can_install and apt_install
apt_quiet=-qq
apt_recommends=0
# shellcheck source=scripts/lib/packages.sh
source "$root/scripts/lib/packages.sh"

# The release preset configures the tests too, so GoogleTest is needed
# alongside the compiler and CMake.
missing=()
command -v cmake >/dev/null 2>&1 || missing+=(cmake)
command -v g++ >/dev/null 2>&1 || missing+=(g++)
command -v make >/dev/null 2>&1 || missing+=(make)
[ -f /usr/include/gtest/gtest.h ] || missing+=(libgtest-dev)
if [ ${#missing[@]} -gt 0 ]; then
  if can_install; then
    echo "demo: installing ${missing[*]}" >&2
    apt_install "${missing[@]}" >/dev/null
  else
    die "please install: ${missing[*]}"
  fi
fi

# --- Build ------------------------------------------------------------------
log="$(mktemp)"
work="$(mktemp -d)"
trap 'rm -rf "$work" "$log"' EXIT

echo "demo: building kx9 (cmake --preset release) ..." >&2
if ! (cd "$root" && cmake --preset release && cmake --build --preset release --target kx9) \
  >"$log" 2>&1; then
  cat "$log" >&2
  die "the build failed"
fi
kx9="$root/build/release/cli/kx9"
[ -x "$kx9" ] || die "the build did not produce $kx9"

# --- Run --------------------------------------------------------------------
size() { stat -c %s "$1"; }

name="$(basename "$input")"
in_bytes="$(size "$input")"
echo
echo "$("$kx9" --version): $shown ($in_bytes bytes)"
# The default stream (the module's) with each dictionary, then the fastest and
# the smallest level with the 4096-byte one.
for run in "--dict=1024" "--dict=4096" "-1" "-9"; do
  stream="$work/$name.${run#-}.kx9"
  back="$work/$name.${run#-}.out"
  # --verify decodes the new stream and compares it with the input before the
  # stream gets its name; the separate expand and cmp show the round trip.
  "$kx9" -q --verify "$run" -o "$stream" "$input"
  "$kx9" -q -t "$stream"
  "$kx9" -q -d -o "$back" "$stream"
  cmp -s "$input" "$back" || die "the round trip with $run differs from the input"
  out_bytes="$(size "$stream")"
  awk -v d="$run" -v i="$in_bytes" -v o="$out_bytes" 'BEGIN {
    share = i > 0 ? sprintf("%.2f%% of the input", 100 * o / i) : "empty input";
    ratio = i > 0 ? sprintf(", ratio %.3f:1", i / o) : "";
    printf "  %-12s %10d bytes  (%s%s), round trip identical\n", d, o, share, ratio
  }'
done
