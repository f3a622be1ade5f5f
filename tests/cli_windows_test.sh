#!/usr/bin/env bash
# SPDX-License-Identifier: MIT
# kx9.exe as a Windows user meets it, run under Wine: compressing,
# expanding, testing and listing files, pipes through standard input and
# output (in binary mode), -o, replacing files, damaged input and the exit
# codes. Streams are compared byte for byte with the native tool's, when
# its build is there.
#
#   cli_windows_test.sh KX9_EXE WINE [NATIVE_KX9]
set -u
exe=$(readlink -f "$1")
wine=$2
native=${3:-}
[ -f "$exe" ] || { echo "no tool at $1"; exit 1; }
[ -n "$native" ] && [ ! -x "$native" ] && native=""
work=$(mktemp -d "${TMPDIR:-/tmp}/kx9-windows.XXXXXX")
trap 'rm -rf "$work"' EXIT
cd "$work" || exit 1
status=0
fail() {
  echo "FAIL: $*"
  status=1
}

# Runs kx9.exe; its standard error goes to the file err, its exit status to
# $code.
kx9() {
  "$wine" "$exe" "$@" 2>err
  code=$?
}
expect_code() {
  [ "$code" -eq "$1" ] || fail "$2: exit status $code, not $1 ($(tr '\n' ' ' <err))"
}
expect_message() {
  grep -qF -- "$1" err || fail "$2: the message does not say '$1': $(cat err)"
}
# No temporary file (.NAME.XXXXXX) is left behind.
expect_no_temporary() {
  local left
  left=$(find . -name '.*.??????' | head -1)
  [ -z "$left" ] || fail "$1: $left was left behind"
}

# Inputs: text, and binary data full of the bytes that text mode would
# change (CR, LF, 0x1A).
words=(window match literal offset length stream block symbol code bits table chunk)
for ((i = 0; i < 6000; i++)); do printf '%s ' "${words[RANDOM % ${#words[@]}]}"; done >text.txt
head -c 150000 /dev/urandom >binary.bin
printf '\r\n\n\x1a\r\x1a\x00\n' >>binary.bin
cp text.txt text.orig
cp binary.bin binary.orig

# --- Compress, test, list, expand ---------------------------------------------

kx9 text.txt
expect_code 0 "compress"
[ -f text.txt.kx9 ] || fail "compress: no text.txt.kx9"
cmp -s text.txt text.orig || fail "compress: the input changed"
kx9 -t text.txt.kx9
expect_code 0 "test"
expect_message "text.txt.kx9: stream decodes" "test"
"$wine" "$exe" -l text.txt.kx9 >table 2>err
code=$?
expect_code 0 "list"
grep -qE "^ +[0-9]+ +$(stat -c %s text.txt) +[0-9.]+:1 +4096  text.txt.kx9" table ||
  fail "list: no row for text.txt.kx9: $(cat table)"
rm text.txt
kx9 -d text.txt.kx9
expect_code 0 "expand"
cmp -s text.txt text.orig || fail "expand: text.txt is not the input"
expect_no_temporary "round trip"

# Every level and dictionary gives the native tool's stream.
if [ -n "$native" ]; then
  for options in "" "-1" "-5" "-9" "-D1024" "-D2048" "-9 -D1024"; do
    # shellcheck disable=SC2086
    "$wine" "$exe" $options -c binary.bin >windows.kx9 2>err
    # shellcheck disable=SC2086
    "$native" $options -c binary.bin >native.kx9
    cmp -s windows.kx9 native.kx9 || fail "kx9 $options -c: the stream differs from the native tool's"
    # shellcheck disable=SC2086
    "$native" $options -c text.txt >native.kx9
    # shellcheck disable=SC2086
    "$wine" "$exe" $options -c text.txt >windows.kx9 2>err
    cmp -s windows.kx9 native.kx9 || fail "kx9 $options -c text.txt: the stream differs"
  done
else
  echo "the native tool is not built: streams are checked by round trips only"
fi

# --- Pipes ---------------------------------------------------------------------

"$wine" "$exe" <binary.bin >piped.kx9 2>err
code=$?
expect_code 0 "compress a pipe"
"$wine" "$exe" -d <piped.kx9 >piped.out 2>err
code=$?
expect_code 0 "expand a pipe"
cmp -s piped.out binary.orig || fail "pipes: the bytes did not come back (text mode?)"
"$wine" "$exe" -dc piped.kx9 | cmp -s - binary.orig || fail "-dc: the bytes did not come back"
cat binary.bin | "$wine" "$exe" -9 | "$wine" "$exe" -d | cmp -s - binary.orig ||
  fail "a pipeline through both directions"
if [ -n "$native" ]; then
  "$native" -c binary.bin | cmp -s - piped.kx9 || fail "compress a pipe: not the native stream"
fi

# --- -o, existing files, --rm, -r, -T ------------------------------------------

kx9 -o packed.kx9 binary.bin
expect_code 0 "-o"
kx9 -o packed.kx9 binary.bin
expect_code 1 "-o onto an existing file"
expect_message "packed.kx9: already exists; not overwritten (use -f to overwrite)" "-o"
printf 'old' >plain.out
kx9 -d -f -o plain.out packed.kx9
expect_code 0 "-f -o replaces a file"
cmp -s plain.out binary.orig || fail "-f -o: the file was not replaced"
kx9 -o missing/folder/x.kx9 binary.bin
expect_code 1 "-o into a missing folder"
expect_message "the folder missing/folder does not exist" "-o into a missing folder"
cp text.orig moved.txt
kx9 --rm --verify moved.txt
expect_code 0 "--rm"
[ -e moved.txt ] && fail "--rm: the input is still there"
kx9 -d --rm moved.txt.kx9
expect_code 0 "-d --rm"
[ -e moved.txt.kx9 ] && fail "-d --rm: the stream is still there"
cmp -s moved.txt text.orig || fail "-d --rm: not the input"
mkdir -p tree/sub
cp text.orig tree/a.txt
cp binary.orig tree/sub/b.bin
kx9 -r -T 2 tree
expect_code 0 "-r -T 2"
[ -f tree/a.txt.kx9 ] && [ -f tree/sub/b.bin.kx9 ] || fail "-r: the files in the folders were not compressed"
kx9 -t -r tree
expect_code 0 "-t -r"
kx9 tree
expect_code 1 "a folder without -r"
expect_message "tree: is a directory" "a folder without -r"
expect_no_temporary "-o, --rm, -r"

# --- Damaged input and exit codes -----------------------------------------------

head -c 100 text.txt.kx9 >cut.kx9
kx9 -d cut.kx9
expect_code 1 "a truncated stream"
expect_message "cut.kx9: damaged stream: the stream ends before its end symbol" "a truncated stream"
[ -e cut ] && fail "a truncated stream left its output"
kx9 -t text.orig
expect_code 1 "not a stream"
expect_message "not a kx9 stream (bad header byte 0x" "not a stream"
printf '' >empty.kx9
kx9 -t empty.kx9
expect_code 1 "an empty file"
expect_message "not a kx9 stream (the file is empty)" "an empty file"
kx9 -d -c cut.kx9 text.txt.kx9 >/dev/null
expect_code 1 "one bad file among good ones"
kx9 no_such_file
expect_code 1 "a missing file"
expect_message "no_such_file: No such file or directory" "a missing file"
kx9 --no-such-option
expect_code 2 "an unknown option"
kx9 -D 512 text.orig
expect_code 2 "a bad dictionary"
kx9 --version >/dev/null
expect_code 0 "--version"
"$wine" "$exe" --version 2>/dev/null | grep -q "License MIT" || fail "--version gives no licence line"
expect_no_temporary "damaged input"

[ "$status" -eq 0 ] && echo "kx9.exe under Wine: OK"
exit "$status"
