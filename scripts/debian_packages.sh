#!/usr/bin/env bash
# SPDX-License-Identifier: MIT
# Makes the Debian packages with dpkg-buildpackage (debian/ holds the recipe)
# from a copy of the source tree, so that the tree stays clean, and puts the
# .deb, .ddeb, .buildinfo and .changes files into OUT_DIR:
#
#   scripts/debian_packages.sh OUT_DIR
#
# It needs dpkg-dev and debhelper (apt-get install dpkg-dev debhelper).
# The build runs on 4 cores unless DEB_BUILD_OPTIONS says otherwise.
set -eu
[ $# -eq 1 ] || { echo "usage: $0 OUT_DIR" >&2; exit 2; }
root=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
mkdir -p "$1"
out=$(cd "$1" && pwd)
work=$(mktemp -d "${TMPDIR:-/tmp}/kx9-debian.XXXXXX")
trap 'rm -rf "$work"' EXIT

# The files of the tree as git sees them (tracked, and new ones not ignored,
# so uncommitted work is packaged too); without git, all but the build trees.
mkdir "$work/kx9"
if git -C "$root" rev-parse --is-inside-work-tree >/dev/null 2>&1; then
  # (Files deleted but not yet committed are listed too, and left out.)
  # shellcheck disable=SC2016
  git -C "$root" ls-files -z --cached --others --exclude-standard |
    (cd "$root" && xargs -0 -r sh -c 'for f; do [ -e "$f" ] && printf "%s\0" "$f"; done' sh) |
    tar -C "$root" --null -T - -cf - | tar -C "$work/kx9" -xf -
else
  tar -C "$root" --exclude=./build --exclude=./out --exclude=./.git -cf - . | tar -C "$work/kx9" -xf -
fi

(
  cd "$work/kx9"
  export DEB_BUILD_OPTIONS=${DEB_BUILD_OPTIONS:-parallel=4}
  dpkg-buildpackage -b -us -uc
) >"$work/build.log" 2>&1 || { cat "$work/build.log" >&2; echo "dpkg-buildpackage failed" >&2; exit 1; }
cp "$work/build.log" "$out/dpkg-buildpackage.log"
find "$work" -maxdepth 1 -type f \( -name '*.deb' -o -name '*.ddeb' -o -name '*.buildinfo' -o -name '*.changes' \) \
  -exec mv {} "$out/" \;
ls "$out"
