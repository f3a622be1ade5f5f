#!/usr/bin/env bash
# SPDX-License-Identifier: MIT
# The Debian packages, made by scripts/debian_packages.sh (dpkg-buildpackage
# over debian/) and checked as a distribution would check them:
#
# - the four packages and their -dbgsym companions, with the project's version
#   and Debian revision, each holding exactly its files (the shared libraries
#   one a package, named after their sonames; libkx9-dev the headers, the
#   static library, the .so links, the CMake packages and the .pc files; kx9
#   the tool and its gzip-compressed manual page), a DEP-5 copyright file with
#   the licence of LICENSE and a changelog.Debian.gz in every one;
# - every binary stripped, with its debug information in the -dbgsym package
#   under its build id; bind-now and RELRO on every one, and the compiler run
#   with -D_FORTIFY_SOURCE=2 on every source;
# - shlibs, symbols and an ldconfig trigger in each library package, and no
#   maintainer script;
# - lintian with no error and no warning on any of the packages;
# - then, as root with no kx9 package installed already: dpkg -i of all four,
#   a round trip through the installed tool, pkg-config printing plain -lkx9,
#   the C and C++ consumers (tests/consumer) built against /usr through
#   find_package and pkg-config, and dpkg --purge.
#
#   package_test.sh SOURCE_DIR VERSION MODULE_VERSION
#
# VERSION is the project's (libkx9's), MODULE_VERSION the module's.
#
# It installs what it needs (dpkg-dev, debhelper, lintian) with apt-get when
# run as root; elsewhere, without them, it exits 77 (skipped).
set -eu
source=$1
version=$2
module_version=$3
packages=(libkx9-2 libkx9-cmp1 libkx9-dev kx9)
# The packages with a binary, each with a -dbgsym package beside it.
binary_packages=(libkx9-2 libkx9-cmp1 kx9)
work=$(mktemp -d "${TMPDIR:-/tmp}/kx9-package.XXXXXX")
installed=0
cleanup() {
  if [ "$installed" -eq 1 ]; then
    dpkg --purge "${packages[@]}" >/dev/null 2>&1 || true
  fi
  rm -rf "$work"
}
trap cleanup EXIT
fail() {
  echo "package test: $*" >&2
  exit 1
}
step() { printf '== %s\n' "$*"; }

# --- Tools ---------------------------------------------------------------------

# shellcheck source=scripts/lib/packages.sh
source "$source/scripts/lib/packages.sh"
command -v dpkg >/dev/null 2>&1 || { echo "package test: no dpkg here (skipped)"; exit 77; }
missing=$(missing_packages dpkg-dev debhelper lintian pkg-config)
if [ -n "$missing" ]; then
  can_install || { echo "package test: $missing missing, and only root installs them (skipped)"; exit 77; }
  step "apt-get install $missing"
  # shellcheck disable=SC2086
  apt_install $missing >"$work/apt.log" 2>&1 || { cat "$work/apt.log"; fail "could not install $missing"; }
fi

# --- Build -----------------------------------------------------------------------

debian_version=$(dpkg-parsechangelog -l "$source/debian/changelog" -S Version)
[ "${debian_version%-*}" = "$version" ] ||
  fail "debian/changelog is at $debian_version, the project at $version"
step "scripts/debian_packages.sh (kx9 $debian_version)"
bash "$source/scripts/debian_packages.sh" "$work/debs" >/dev/null
arch=$(dpkg --print-architecture)
multiarch=$(dpkg-architecture -qDEB_HOST_MULTIARCH)
lib=/usr/lib/$multiarch
deb() { echo "$work/debs/${1}_${debian_version}_${arch}.deb"; }
for name in "${packages[@]}" "${binary_packages[@]/%/-dbgsym}"; do
  [ -f "$(deb "$name")" ] || fail "no $(basename "$(deb "$name")")"
done

# Every compiler run of the build, with the hardening flags.
grep -E '(^| )(/usr/bin/)?(c\+\+|g\+\+)[^ ]* .* -c ' "$work/debs/dpkg-buildpackage.log" >"$work/compiles" ||
  fail "no compiler line in the build log"
! grep -v -e '-D_FORTIFY_SOURCE=2' "$work/compiles" >/dev/null ||
  fail "compiled without -D_FORTIFY_SOURCE=2: $(grep -v -e '-D_FORTIFY_SOURCE=2' "$work/compiles" | head -1)"

# --- Contents ----------------------------------------------------------------------

# The files and links of each package (not its folders), one a line.
expected_files() {
  local doc=/usr/share/doc/$1
  case $1 in
    libkx9-2) printf '%s\n' "$lib/libkx9.so.$version" "$lib/libkx9.so.${version%%.*}" ;;
    libkx9-cmp1) printf '%s\n' "$lib/libkx9_cmp.so.$module_version" "$lib/libkx9_cmp.so.${module_version%%.*}" ;;
    libkx9-dev)
      printf '%s\n' /usr/include/kx9.h /usr/include/kx9_cmp.h "$lib/libkx9.a" "$lib/libkx9.so" \
        "$lib/libkx9_cmp.so" "$lib/pkgconfig/kx9.pc" "$lib/pkgconfig/kx9_cmp.pc"
      for name in kx9 kx9_cmp; do
        for file in Config ConfigVersion Targets Targets-release; do
          echo "$lib/cmake/$name/$name$file.cmake"
        done
      done
      ;;
    kx9) printf '%s\n' /usr/bin/kx9 /usr/share/man/man1/kx9.1.gz ;;
  esac
  printf '%s\n' "$doc/copyright" "$doc/changelog.Debian.gz" "/usr/share/lintian/overrides/$1"
}

# The licence text of LICENSE, from "Permission" on, as the copyright file
# must carry it.
sed -n '/^Permission/,$p' "$source/LICENSE" >"$work/licence"

for package in "${packages[@]}"; do
  step "$package: control data and contents"
  file=$(deb "$package")
  dpkg-deb --info "$file" >"$work/$package.info"
  sed -n 's/^ \(Package\|Version\|Architecture\|Depends\|Section\|Multi-Arch\): /  \1: /p' \
    "$work/$package.info"
  for field in "Package: $package" "Version: $debian_version" "Architecture: $arch" \
    "Maintainer: [^<]+ <[^@ ]+@[^@ ]+\.[a-z]+>" "Description: ."; do
    grep -Eq "^ $field" "$work/$package.info" || fail "$package: control data lacks '$field'"
  done
  dpkg-deb --contents "$file" | awk '$1 !~ /^d/ {print $6}' | sed 's|^\./|/|' | sort >"$work/$package.files"
  expected_files "$package" | sort >"$work/$package.expected"
  diff -u "$work/$package.expected" "$work/$package.files" >"$work/diff" ||
    { cat "$work/diff"; fail "$package does not hold exactly its files (- missing, + extra)"; }

  dpkg-deb -x "$file" "$work/root"
  mkdir -p "$work/control"
  dpkg-deb -e "$file" "$work/control/$package"
  # The text of the last "License: MIT" paragraph, its indent and the "."
  # of its empty lines taken off.
  awk '/^License: MIT$/ {text = ""; on = 1; next} on && /^ / {text = text $0 "\n"; next}
    {on = 0} END {printf "%s", text}' "$work/root/usr/share/doc/$package/copyright" |
    sed 's/^ //; s/^\.$//' >"$work/copyright_licence"
  grep -qx 'Format: https://www.debian.org/doc/packaging-manuals/copyright-format/1.0/' \
    "$work/root/usr/share/doc/$package/copyright" || fail "$package: the copyright file is not DEP-5"
  cmp -s "$work/licence" "$work/copyright_licence" ||
    fail "$package: the copyright file's MIT text differs from LICENSE"
  gzip -t "$work/root/usr/share/doc/$package/changelog.Debian.gz"
  for script in preinst postinst prerm postrm; do
    [ ! -e "$work/control/$package/$script" ] || fail "$package has a $script script"
  done
done

for package in libkx9-2 libkx9-cmp1; do
  grep -qx 'activate-noawait ldconfig' "$work/control/$package/triggers" ||
    fail "$package has no ldconfig trigger"
  for file in shlibs symbols; do
    [ -s "$work/control/$package/$file" ] || fail "$package has no $file file"
  done
done
gzip -t "$work/root/usr/share/man/man1/kx9.1.gz"

step "stripped, hardened, debug information in the -dbgsym packages"
for package in "${binary_packages[@]}"; do
  dpkg-deb -x "$(deb "$package-dbgsym")" "$work/dbgsym"
done
for file in /usr/bin/kx9 "$lib/libkx9.so.$version" "$lib/libkx9_cmp.so.$module_version"; do
  elf=$work/root$file
  ! readelf -SW "$elf" | grep -q ' \.debug_' || fail "$file is not stripped"
  readelf -d "$elf" | grep -q 'BIND_NOW' || fail "$file is not linked with -z now"
  readelf -lW "$elf" | grep -q 'GNU_RELRO' || fail "$file is not linked with -z relro"
  id=$(readelf -n "$elf" | awk '/Build ID:/ {print $3}')
  [ -n "$id" ] || fail "$file has no build id"
  debug=$work/dbgsym/usr/lib/debug/.build-id/${id:0:2}/${id:2}.debug
  readelf -SW "$debug" 2>/dev/null | grep -q ' \.debug_info' ||
    fail "$file: no debug information under its build id $id"
  echo "  $file: stripped, bind-now, relro; debug information in .build-id/${id:0:2}/${id:2}.debug"
done
! objdump -h "$work/root$lib/libkx9.a" | grep -q ' \.debug_' || fail "libkx9.a is not stripped of debug information"

step "lintian"
all=()
for name in "${packages[@]}" "${binary_packages[@]/%/-dbgsym}"; do all+=("$(deb "$name")"); done
# Errors (E:) and warnings (W:) fail the test; the information lines (I:)
# and the overrides (O:, each after its reason, N:) are shown as well. With
# --show-overrides, lintian counts an overridden warning towards --fail-on
# (exit status 2), so the verdict reads the tags; any other status is
# lintian's own failure.
lintian_status=0
lintian --fail-on error,warning --display-info --show-overrides "${all[@]}" >"$work/lintian.log" 2>&1 ||
  lintian_status=$?
grep -v 'running with root privileges' "$work/lintian.log" >"$work/lintian" || true
cat "$work/lintian"
for name in "${packages[@]}" "${binary_packages[@]/%/-dbgsym}"; do
  echo "  lintian $name: $(grep -c "^[EW]: $name: " "$work/lintian" || true) errors and warnings"
done
{ [ "$lintian_status" -eq 0 ] || [ "$lintian_status" -eq 2 ]; } || fail "lintian failed ($lintian_status)"
! grep -q '^[EW]: ' "$work/lintian" || fail "lintian reports errors or warnings"

# --- Installed ---------------------------------------------------------------------

if [ "$(id -u)" -ne 0 ]; then
  echo "package test: not root, so the packages are not installed (checked them as files only)"
  exit 0
fi
for package in "${packages[@]}"; do
  status=$(dpkg-query -W -f='${Status}' "$package" 2>/dev/null || true)
  case $status in
    "" | *" not-installed") ;;
    *)
      echo "package test: $package is on this system already ($status); left as it is" \
        "(checked the packages as files only)"
      exit 0
      ;;
  esac
done

step "dpkg -i ${packages[*]}"
debs=()
for package in "${packages[@]}"; do debs+=("$(deb "$package")"); done
for attempt in 1 2 3 4 5; do
  if dpkg -i "${debs[@]}" >"$work/dpkg.log" 2>&1; then
    installed=1
    break
  fi
  echo "  dpkg -i failed (attempt $attempt); another dpkg may hold the lock"
  sleep 5
done
[ "$installed" -eq 1 ] || { cat "$work/dpkg.log"; fail "dpkg -i failed"; }

seq 1 30000 >"$work/data"
/usr/bin/kx9 --version
man -w kx9 | grep -qx /usr/share/man/man1/kx9.1.gz || fail "man does not find the installed page"
/usr/bin/kx9 -9 -c "$work/data" >"$work/data.kx9"
/usr/bin/kx9 -d -c "$work/data.kx9" | cmp - "$work/data" || fail "the installed tool does not round-trip"

# Installed under /usr, the .pc files name system folders only, which
# pkg-config leaves out.
for name in kx9 kx9_cmp; do
  read -r -a words <<<"$(pkg-config --cflags --libs "$name")"
  flags="${words[*]}"
  echo "  pkg-config --cflags --libs $name: $flags"
  [ "$flags" = "-l$name" ] || fail "pkg-config $name prints '$flags', expected '-l$name'"
done

cmake -S "$source/tests/consumer" -B "$work/consumer" -DCMAKE_BUILD_TYPE=Release >"$work/configure.log" 2>&1 ||
  { cat "$work/configure.log"; fail "find_package(kx9) failed against the packages"; }
cmake --build "$work/consumer" >"$work/build.log" 2>&1 || { cat "$work/build.log"; fail "consumer build failed"; }
"$work/consumer/consumer_c"
"$work/consumer/consumer_c_static"
"$work/consumer/consumer_cxx" "$work/data"
used=$(ldd "$work/consumer/consumer_c" | awk -v name="libkx9.so.${version%%.*}" '$1 == name {print $3}')
if [ -z "$used" ] || [ "$(readlink -f "$used")" != "$(readlink -f "$lib/libkx9.so.${version%%.*}")" ]; then
  fail "consumer_c uses '$used', not the installed libkx9"
fi
# shellcheck disable=SC2046
cc -std=c99 -Wall -Wextra -Wpedantic -Werror -o "$work/pc_c" "$source/tests/consumer/consumer.c" \
  $(pkg-config --cflags --libs kx9)
# shellcheck disable=SC2046
c++ -std=c++17 -Wall -Wextra -Wpedantic -Werror -o "$work/pc_cxx" "$source/tests/consumer/consumer.cpp" \
  $(pkg-config --cflags --libs kx9)
"$work/pc_c"
"$work/pc_cxx" "$work/data"

step "dpkg --purge ${packages[*]}"
dpkg --purge "${packages[@]}" >/dev/null
installed=0
for file in /usr/bin/kx9 /usr/include/kx9.h "$lib/libkx9.so.${version%%.*}" "$lib/libkx9_cmp.so.${module_version%%.*}"; do
  [ ! -e "$file" ] || fail "$file is still there after dpkg --purge"
done
echo "package test: OK"
