#!/usr/bin/env bash
# SPDX-License-Identifier: MIT
# Checks the manual page cli/kx9.1: groff renders it without a warning, and
# so does man when it is there; it names every option that `kx9 --help`
# lists, the exit codes and the missing checksum; its version is the tool's.
#
#   man_page_test.sh KX9_BINARY SOURCE_DIR
set -u
kx9=$1
page=$2/cli/kx9.1
work=$(mktemp -d "${TMPDIR:-/tmp}/kx9-man.XXXXXX")
trap 'rm -rf "$work"' EXIT
status=0
fail() { echo "FAIL: $*"; status=1; }

command -v groff >/dev/null 2>&1 || { echo "groff is missing (apt-get install groff-base)"; exit 1; }

# -ww turns every warning on; -z renders without output.
groff -man -Tutf8 -ww -z "$page" 2>"$work/groff.err" || fail "groff exits with $?"
[ -s "$work/groff.err" ] && fail "groff warns:" && cat "$work/groff.err"

if command -v man >/dev/null 2>&1; then
  MANPAGER=cat MANWIDTH=80 man --warnings -l "$page" >"$work/page.txt" 2>"$work/man.err" ||
    fail "man -l exits with $?"
  [ -s "$work/man.err" ] && fail "man -l warns:" && cat "$work/man.err"
else
  echo "man is not installed; rendering with groff alone"
fi
# The text as a reader sees it, without the bold and underline of a terminal.
groff -man -Tutf8 -P-cbou "$page" 2>/dev/null | sed 's/\xe2\x80\x90/-/g' >"$work/page.txt"
grep -q "NO CHECKSUM" "$work/page.txt" || fail "the page does not render"

# Every option of --help, long and short.
"$kx9" --help >"$work/help.txt" || fail "kx9 --help exits with $?"
options=$(grep -oE '(^|[ ,])--?[a-zA-Z0-9][-a-zA-Z0-9]*' "$work/help.txt" | sed 's/^[ ,]*//' | sort -u)
[ -n "$options" ] || fail "no options found in --help"
for option in $options; do
  grep -qE -- "(^|[^-a-zA-Z0-9])$option([^-a-zA-Z0-9]|$)" "$work/page.txt" || fail "the page does not name $option"
done

# Exit codes and the missing checksum.
for text in "EXIT STATUS" "NO CHECKSUM" "holds no checksum" "sha256sum" "Every file succeeded" \
  "Some file failed" "The command line was wrong" "License MIT" "Written by"; do
  grep -qF -- "$text" "$work/page.txt" || fail "the page does not say '$text'"
done

version=$("$kx9" --version | awk 'NR == 1 {print $2}')
grep -qE "^\.TH KX9 1 \"[^\"]*\" \"kx9 $version\"" "$page" ||
  fail "the page's .TH line does not give kx9 $version"

[ "$status" -eq 0 ] && echo "manual page: OK (${options//$'\n'/ })"
exit "$status"
