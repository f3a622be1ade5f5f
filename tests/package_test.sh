#!/usr/bin/env bash
# SPDX-License-Identifier: MIT
# Builds the .deb, reads back its control data and contents, then (as root
# with dpkg, when no kx9 package is installed already) installs it, runs the
# tool, builds the C and C++ consumers against the installed files through
# find_package and pkg-config, and removes the package again.
#
#   package_test.sh BUILD_DIR SOURCE_DIR VERSION
set -eu
build=$1
source=$2
version=$3
work=$(mktemp -d "${TMPDIR:-/tmp}/kx9-package.XXXXXX")
installed=0
cleanup() {
  if [ "$installed" -eq 1 ]; then
    dpkg --purge kx9 >/dev/null 2>&1 || true
  fi
  rm -rf "$work"
}
trap cleanup EXIT
fail() { echo "package test: $*" >&2; exit 1; }

cmake --build "$build" --target package >"$work/package.log" 2>&1 || { cat "$work/package.log"; fail "cpack failed"; }
arch=$(dpkg --print-architecture 2>/dev/null || echo amd64)
deb=$build/kx9_${version}_${arch}.deb
[ -f "$deb" ] || fail "no $deb"

echo "== dpkg-deb --info"
dpkg-deb --info "$deb" | tee "$work/info"
for field in "Package: kx9" "Version: $version" "Architecture: $arch" "Depends: .*libc6" \
  "Description: ." "Maintainer: ."; do
  grep -Eq "^ $field" "$work/info" || fail "control data lacks '$field'"
done

echo "== dpkg-deb --contents"
dpkg-deb --contents "$deb" | awk '{print $6}' | sed 's|^\./|/|' | tee "$work/contents"
for file in /usr/bin/kx9 /usr/include/kx9.h /usr/include/kx9_cmp.h /usr/lib/libkx9.so.${version%%.*} \
  /usr/lib/libkx9.a /usr/lib/pkgconfig/kx9.pc /usr/lib/pkgconfig/kx9_cmp.pc \
  /usr/lib/cmake/kx9/kx9Config.cmake /usr/lib/cmake/kx9_cmp/kx9_cmpConfig.cmake \
  /usr/share/man/man1/kx9.1; do
  grep -qx "$file" "$work/contents" || fail "the package lacks $file"
done

if [ "$(id -u)" -ne 0 ] || ! command -v dpkg >/dev/null 2>&1; then
  echo "package test: not root with dpkg here, so the .deb is not installed (checked its contents only)"
  exit 0
fi
if [ "$(dpkg-query -W -f='${Status}' kx9 2>/dev/null || true)" = "install ok installed" ]; then
  echo "package test: a kx9 package is installed already; left as it is (checked contents only)"
  exit 0
fi

echo "== dpkg -i"
for attempt in 1 2 3 4 5; do
  if dpkg -i "$deb" >"$work/dpkg.log" 2>&1; then
    installed=1
    break
  fi
  sleep 3  # another dpkg may hold the lock
done
[ "$installed" -eq 1 ] || { cat "$work/dpkg.log"; fail "dpkg -i failed"; }

seq 1 30000 >"$work/data"
/usr/bin/kx9 --version
man -w kx9 | grep -qx /usr/share/man/man1/kx9.1 || fail "man does not find the installed page"
/usr/bin/kx9 -9 -c "$work/data" >"$work/data.kx9"
/usr/bin/kx9 -d -c "$work/data.kx9" | cmp - "$work/data" || fail "the installed tool does not round-trip"

cmake -S "$source/tests/consumer" -B "$work/consumer" -DCMAKE_BUILD_TYPE=Release >"$work/configure.log" 2>&1 ||
  { cat "$work/configure.log"; fail "find_package(kx9) failed against the package"; }
cmake --build "$work/consumer" >"$work/build.log" 2>&1 || { cat "$work/build.log"; fail "consumer build failed"; }
"$work/consumer/consumer_c"
"$work/consumer/consumer_cxx" "$work/data"
# shellcheck disable=SC2046
cc -std=c99 -o "$work/pc_c" "$source/tests/consumer/consumer.c" $(pkg-config --cflags --libs kx9)
"$work/pc_c"

echo "== dpkg --purge"
dpkg --purge kx9 >/dev/null
installed=0
[ ! -e /usr/bin/kx9 ] || fail "/usr/bin/kx9 is still there after dpkg --purge"
echo "package test: OK"
