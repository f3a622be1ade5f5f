#!/usr/bin/env bash
# SPDX-License-Identifier: MIT
# When the tool syncs to disk, seen through strace: never by default (as
# other compressors, so that many small files go fast); with --synchronous
# the file and its folder; with --rm, always, before the input goes.
#
#   cli_sync_test.sh KX9_BINARY
set -u
kx9=$(readlink -f "$1")
command -v strace >/dev/null 2>&1 || { echo "strace is missing (apt-get install strace)"; exit 1; }
# LeakSanitizer cannot run under ptrace; a sanitized build's leaks are
# checked by the other tests.
export ASAN_OPTIONS="${ASAN_OPTIONS:+$ASAN_OPTIONS:}detect_leaks=0"
work=$(mktemp -d "${TMPDIR:-/tmp}/kx9-sync.XXXXXX")
trap 'rm -rf "$work"' EXIT
cd "$work" || exit 1
status=0
fail() {
  echo "FAIL: $*"
  status=1
}

base64 </dev/urandom | head -c 100000 >input

# Runs the tool under strace and prints its fsync and fdatasync calls, one
# a line, with the path each descriptor names.
syncs() {
  strace -f -qq -y -e trace=fsync,fdatasync -o trace "$kx9" "$@" >/dev/null 2>err ||
    fail "kx9 $* failed: $(cat err)"
  grep -E '^([0-9]+ +)?f(data)?sync\(' trace | grep -v 'unfinished' || true
}

# $1: label, $2: the wanted count of syncs of a file, $3: of the folder;
# the rest: the tool's arguments.
expect_syncs() {
  local label=$1 files=$2 folders=$3
  shift 3
  local calls
  calls=$(syncs "$@")
  local got_files got_folders
  # A file being written may have no name yet (an unnamed O_TMPFILE file).
  got_folders=$(grep -cF "<$work>)" <<<"$calls")
  got_files=$(($(grep -c . <<<"$calls") - got_folders))
  [ "$got_files" -eq "$files" ] || fail "$label: $got_files syncs of a file, not $files: $calls"
  [ "$got_folders" -eq "$folders" ] || fail "$label: $got_folders syncs of the folder, not $folders: $calls"
}

expect_syncs "compress" 0 0 input
rm -f input.kx9
expect_syncs "compress with -9" 0 0 -9 input
expect_syncs "expand" 0 0 -d -f -o copy input.kx9
cmp -s copy input || fail "expand: the copy differs"
expect_syncs "compress --synchronous" 1 1 --synchronous -f input
expect_syncs "expand --synchronous" 1 1 --synchronous -d -f -o copy input.kx9
expect_syncs "compress --rm" 1 1 --rm -f -o moved.kx9 copy
[ -e copy ] && fail "compress --rm: the input is still there"
expect_syncs "expand --rm" 1 1 --rm -d moved.kx9
[ -e moved.kx9 ] && fail "expand --rm: the input is still there"
cmp -s moved input || fail "expand --rm: the output differs"
# Standard output is never synced.
expect_syncs "to standard output" 0 0 --synchronous -c input

[ "$status" -eq 0 ] && echo "syncs: OK"
exit "$status"
