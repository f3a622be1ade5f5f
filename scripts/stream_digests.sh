#!/usr/bin/env bash
# SPDX-License-Identifier: MIT
# Prints a digest of every stream the project makes from a folder of inputs:
# the kx9 tool at the default level and at levels 1 to 9, with each of the
# three dictionaries, and, when the folder holds a module manifest written by
# kx9_make_expected, the module's QAV_Compress calls replayed in its order.
# A change that must keep every stream runs it before and after on the same
# folder and compares the two outputs:
#
#   bash scripts/stream_digests.sh BUILD_DIR INPUT_DIR > before.txt
#   ... change, rebuild ...
#   bash scripts/stream_digests.sh BUILD_DIR INPUT_DIR > after.txt
#   cmp before.txt after.txt
#
# BUILD_DIR is a native build with the tool (build/release). Keep INPUT_DIR
# fixed between the two runs: the benchmark corpus and the module corpus both
# hold files of the source tree, which change with it.
set -euo pipefail

build=$(realpath "${1:?usage: stream_digests.sh BUILD_DIR INPUT_DIR}")
inputs=${2:?usage: stream_digests.sh BUILD_DIR INPUT_DIR}
tool=$build/cli/kx9
[ -x "$tool" ] || { echo "stream_digests.sh: no tool at $tool" >&2; exit 2; }

digest_one() {
  local tool=$1 file=$2 level dict flag
  for dict in 1024 2048 4096; do
    for level in 0 1 2 3 4 5 6 7 8 9; do
      flag=""
      [ "$level" -ne 0 ] && flag="-$level"
      # shellcheck disable=SC2086
      printf '%s L%s D%s %s\n' "$file" "$level" "$dict" \
        "$("$tool" -c -f $flag -D "$dict" -- "$file" | sha256sum | cut -d' ' -f1)"
    done
  done
}
export -f digest_one

cd "$inputs"
find . -type f ! -name 'manifest.*' ! -name '*.out' -print0 | LC_ALL=C sort -z |
  xargs -0 -P "$(nproc)" -I{} bash -c 'digest_one "$0" "$1"' "$tool" {} |
  LC_ALL=C sort

# The module's calls, in the manifest's order on one work area.
module=$(find "$build" -name 'libkx9_cmp.so.*.*' -type f | head -1)
find . -name manifest.txt -print0 | LC_ALL=C sort -z | while IFS= read -r -d '' manifest; do
  python3 - "$module" "$manifest" <<'PY'
import ctypes, hashlib, os, sys
module = ctypes.CDLL(sys.argv[1])
compress = module.QAV_Compress
compress.argtypes = [ctypes.c_int32, ctypes.c_char_p, ctypes.c_uint32, ctypes.c_void_p, ctypes.c_uint32]
compress.restype = ctypes.c_int32
folder = os.path.dirname(sys.argv[2])
for number, line in enumerate(open(sys.argv[2])):
    kind, capacity, source, _ = line.split()
    data = open(os.path.join(folder, source), 'rb').read()
    room = max(len(data), int(capacity)) + 16
    out = ctypes.create_string_buffer(room)
    n = compress(int(kind), data, len(data), out, int(capacity)) & 0xFFFFFFFF
    print(f'{sys.argv[2]}:{number} type{kind} cap{capacity} {hashlib.sha256(out.raw[:n]).hexdigest()}')
PY
done
