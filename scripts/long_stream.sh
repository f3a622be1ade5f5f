#!/usr/bin/env bash
# SPDX-License-Identifier: MIT
# The long-stream check, outside the default test run: builds kx9_long_stream
# (preset release, in build/release) and runs it with both dictionaries of
# the module on MIB mebibytes of generated data (1024 by default), each
# stream through the engine and the decoder at once. Prints the sizes, time
# and peak memory of each run; the exit status is non-zero when a round trip
# failed.
#
#   bash scripts/long_stream.sh          # 1 GiB per dictionary
#   bash scripts/long_stream.sh 5120     # 5 GiB per dictionary, past 2^32 bytes
set -u

root=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
cd "$root" || exit 1
mebibytes=${1:-1024}

if ! { cmake --preset release >/dev/null && cmake --build --preset release --target kx9_long_stream >/dev/null; }; then
  echo "long_stream.sh: building kx9_long_stream failed" >&2
  exit 1
fi
status=0
for dictionary in 4096 1024; do
  build/release/tests/kx9_long_stream "$mebibytes" "$dictionary" || status=1
done
exit "$status"
