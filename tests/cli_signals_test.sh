#!/usr/bin/env bash
# SPDX-License-Identifier: MIT
# The tool and its signals as a shell sees them:
#  - a signal that the tool's parent ignored stays ignored, with any -T:
#    under nohup (SIGHUP) and as a script's background job (SIGINT);
#  - an interrupt kills the tool by that signal after it has cleaned up, so
#    that a shell loop over files stops at the first Ctrl-C.
# Inputs are FIFOs, so the tool is known to be at work (it has opened one)
# when a signal is sent.
#
#   cli_signals_test.sh KX9_BINARY
set -u
kx9=$(readlink -f "$1")
[ -x "$kx9" ] || { echo "no tool at $1"; exit 1; }
work=$(mktemp -d "${TMPDIR:-/tmp}/kx9-signals.XXXXXX")
trap 'rm -rf "$work"' EXIT
cd "$work" || exit 1
status=0
fail() {
  echo "FAIL: $*"
  status=1
}

head -c 200000 /dev/urandom >data
base64 <data | head -c 300000 >text

# Waits until process $1 has file $2 open (or up to 10 s); false if not.
wait_until_open() {
  local pid=$1 file=$2 fd i
  file=$(readlink -f "$file")
  for ((i = 0; i < 1000; i++)); do
    for fd in /proc/"$pid"/fd/*; do
      [ "$(readlink "$fd" 2>/dev/null)" = "$file" ] && return 0
    done
    kill -0 "$pid" 2>/dev/null || return 1
    sleep 0.01
  done
  return 1
}

# Writes file $2 into FIFO $1, giving up after 10 s when no one reads it.
feed() { timeout 10 sh -c 'cat "$2" >"$1"' feed "$1" "$2" 2>/dev/null; }

# Whether signal $2 is ignored by process $1.
ignores() {
  local mask
  mask=$(awk '/^SigIgn:/ {print $2}' /proc/"$1"/status 2>/dev/null) || return 1
  [ -n "$mask" ] && (((0x$mask >> ($2 - 1)) & 1))
}

# Checks that a.kx9 and b.kx9 expand to text and data, then clears the folder.
check_outputs() {
  local label=$1
  "$kx9" -dc a.kx9 2>/dev/null | cmp -s - text || fail "$label: a.kx9 does not expand to its input"
  "$kx9" -dc b.kx9 2>/dev/null | cmp -s - data || fail "$label: b.kx9 does not expand to its input"
  rm -f a a.kx9 b b.kx9 nohup.out
}

# Runs "$@ a b" (a command line ending in the tool and its options) in the
# background on two FIFOs, sends signal $2 once the tool reads, and expects
# it to finish both files. $1 is "nohup" or "background" (SIGINT ignored by
# the shell for a job started with & while job control is off).
ignored_signal_case() {
  local how=$1 signal=$2 threads=$3 label pid code
  label="$how, SIG$signal, -T $threads"
  mkfifo a b
  if [ "$how" = nohup ]; then
    nohup "$kx9" -f -9 -T "$threads" a b >/dev/null 2>err &
  else
    "$kx9" -f -9 -T "$threads" a b 2>err &
  fi
  pid=$!
  if ! wait_until_open "$pid" a; then
    fail "$label: the tool did not open its input ($(tr '\n' ' ' <err))"
    kill "$pid" 2>/dev/null
    wait "$pid"
    rm -f a b a.kx9 b.kx9
    return
  fi
  local number
  number=$(kill -l "$signal")
  ignores "$pid" "$number" || fail "$label: the test did not start the tool with SIG$signal ignored"
  kill -s "$signal" "$pid"
  feed a text || fail "$label: nothing read the first input after SIG$signal"
  feed b data || fail "$label: nothing read the second input after SIG$signal"
  wait "$pid"
  code=$?
  [ "$code" -eq 0 ] || fail "$label: exit status $code ($(tr '\n' ' ' <err))"
  check_outputs "$label"
}

for threads in 1 4 0; do
  ignored_signal_case nohup HUP "$threads"
  ignored_signal_case background INT "$threads"
done

# A loop over files stops at the first interrupt: the interrupt goes to the
# whole foreground process group, as Ctrl-C does, and the shell stops its
# loop only when the tool dies of it. Job control gives the loop a process
# group of its own in which SIGINT is not ignored.
for threads in 1 4; do
  label="a shell loop, -T $threads"
  mkfifo a
  cp text b
  cp data c
  (
    set -m
    bash -c 'for f in a b c; do "$0" -f -T "$1" "$f"; done' "$kx9" "$threads" 2>err &
    loop=$!
    exec 3>a # waits until the tool has opened a to read it
    kill -INT -- -"$loop"
    wait "$loop"
    echo "$?" >loop_status
    exec 3>&-
  ) 2>/dev/null
  code=$(cat loop_status 2>/dev/null)
  [ "$code" = 130 ] || fail "$label: the loop ended with status '$code', not 130 (death by SIGINT)"
  for output in a.kx9 b.kx9 c.kx9; do
    [ -e "$output" ] && fail "$label: $output exists: the loop went on after the interrupt"
  done
  leftover=$(find . -name '.a*' -o -name '*.kx9' | head -1)
  [ -n "$leftover" ] && fail "$label: $leftover was left behind"
  rm -f a b c a.kx9 b.kx9 c.kx9 err loop_status
done

[ "$status" -eq 0 ] && echo "signals: OK"
exit "$status"
