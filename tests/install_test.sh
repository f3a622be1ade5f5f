#!/usr/bin/env bash
# SPDX-License-Identifier: MIT
# Installs the build into a temporary prefix, then builds and runs the C and
# C++ consumers in tests/consumer against it: once through find_package(kx9)
# and once through pkg-config (kx9.pc), with the shared and the static
# library. The .pc files name the install prefix itself, also when a DESTDIR
# is put before it.
#
#   install_test.sh BUILD_DIR SOURCE_DIR MAJOR
#
# MAJOR is the project's major version, the number in libkx9's soname.
set -eu
build=$1
source=$2
major=$3
work=$(mktemp -d "${TMPDIR:-/tmp}/kx9-install.XXXXXX")
trap 'rm -rf "$work"' EXIT
prefix=$work/prefix

step() { printf '== %s\n' "$*"; }

step "cmake --install into $prefix"
cmake --install "$build" --prefix "$prefix" >"$work/install.log"
for file in include/kx9.h include/kx9_cmp.h; do
  [ -f "$prefix/$file" ] || { echo "missing $file"; exit 1; }
done
libdir=$(dirname "$(find "$prefix" -name kx9.pc -path '*/pkgconfig/*')")
libdir=$(dirname "$libdir")
so=$(readlink "$libdir/libkx9.so")
soname=$(objdump -p "$libdir/libkx9.so" | awk '/SONAME/ {print $2}')
echo "libkx9.so -> $so, soname $soname"
[ "$soname" = "libkx9.so.$major" ] || { echo "unexpected soname $soname"; exit 1; }
[ -f "$libdir/libkx9.a" ] || { echo "missing libkx9.a"; exit 1; }
"$prefix/bin/kx9" --version
[ -f "$prefix/share/man/man1/kx9.1" ] || { echo "missing share/man/man1/kx9.1"; exit 1; }
if command -v man >/dev/null 2>&1; then
  MANPATH="$prefix/share/man" MANPAGER=cat man kx9 | grep -q "NO CHECKSUM" ||
    { echo "man does not find the installed page"; exit 1; }
fi

sample=$work/sample
seq 1 20000 >"$sample"

step "find_package(kx9)"
cmake -S "$source/tests/consumer" -B "$work/cmake-build" -DCMAKE_PREFIX_PATH="$prefix" \
  -DCMAKE_BUILD_TYPE=Release >"$work/configure.log" || { cat "$work/configure.log"; exit 1; }
cmake --build "$work/cmake-build" >"$work/build.log" || { cat "$work/build.log"; exit 1; }
"$work/cmake-build/consumer_c"
"$work/cmake-build/consumer_c_static"
"$work/cmake-build/consumer_cxx" "$sample"
# The programs use the installed library, not the build's.
ldd "$work/cmake-build/consumer_c" | grep -F "$prefix" >/dev/null ||
  { echo "consumer_c does not use the installed libkx9.so"; ldd "$work/cmake-build/consumer_c"; exit 1; }

step "pkg-config kx9"
export PKG_CONFIG_PATH=$libdir/pkgconfig
[ "$(pkg-config --variable=prefix kx9)" = "$prefix" ] ||
  { echo "kx9.pc gives prefix $(pkg-config --variable=prefix kx9), installed in $prefix"; exit 1; }
read -r -a words <<<"$(pkg-config --cflags --libs kx9)"
[ "${words[*]}" = "-I$prefix/include -L$libdir -lkx9" ] ||
  { echo "pkg-config --cflags --libs kx9 prints '${words[*]}'"; exit 1; }
[ "$(pkg-config --modversion kx9)" = "$(pkg-config --modversion kx9_cmp)" ]
# shellcheck disable=SC2046
cc -std=c99 -Wall -Wextra -Wpedantic -Werror -o "$work/pc_c" "$source/tests/consumer/consumer.c" \
  $(pkg-config --cflags --libs kx9)
# shellcheck disable=SC2046
c++ -std=c++17 -Wall -Wextra -Wpedantic -Werror -o "$work/pc_cxx" \
  "$source/tests/consumer/consumer.cpp" $(pkg-config --cflags --libs kx9)
# shellcheck disable=SC2046
cc -std=c99 -o "$work/pc_c_static" "$source/tests/consumer/consumer.c" \
  $(pkg-config --cflags kx9) "$(pkg-config --variable=libdir kx9)/libkx9.a"
LD_LIBRARY_PATH=$libdir "$work/pc_c"
LD_LIBRARY_PATH=$libdir "$work/pc_cxx" "$sample"
"$work/pc_c_static"

# The .pc files carry the prefix they were installed under, written out;
# under DESTDIR, the prefix without it.
step "DESTDIR with prefix /opt/kx9"
DESTDIR=$work/stage cmake --install "$build" --prefix /opt/kx9 >"$work/stage.log"
for name in kx9 kx9_cmp; do
  pc=$(find "$work/stage/opt/kx9" -name "$name.pc")
  [ "$(sed -n 's/^prefix=//p' "$pc")" = /opt/kx9 ] ||
    { echo "$name.pc under DESTDIR: $(grep '^prefix=' "$pc"), expected prefix=/opt/kx9"; exit 1; }
done
echo "install test: OK"
