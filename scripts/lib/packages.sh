# SPDX-License-Identifier: MIT
# shellcheck shell=bash
# Package helpers for the project's scripts (sourced, not run):
#
#   source "$root/scripts/lib/packages.sh"
#
# can_install              true when this script may install with apt-get
#                          (root, on Debian, with apt-get)
# installed PACKAGE        true when dpkg knows PACKAGE as installed
# missing_packages PKG...  prints those of PKG... that are not installed,
#                          separated by spaces (all of them without dpkg)
# apt_install PACKAGE...   apt-get update (once per run, again after the
#                          architectures change), then apt-get install -y
# add_i386_architecture    lets dpkg install i386 packages (for 32-bit Wine)
#
# apt_quiet (default -q) is the quiet option given to apt-get, and
# apt_recommends=0 leaves recommended packages out; a script sets them before
# it calls apt_install.

apt_quiet=${apt_quiet:--q}
apt_recommends=${apt_recommends:-1}
apt_updated=0

can_install() {
  [ "$(id -u)" -eq 0 ] && [ -f /etc/debian_version ] && command -v apt-get >/dev/null 2>&1
}

installed() { dpkg -s "$1" >/dev/null 2>&1; }

missing_packages() {
  local package
  for package in "$@"; do
    if ! command -v dpkg >/dev/null 2>&1 || ! installed "$package"; then
      printf '%s ' "$package"
    fi
  done
}

apt_install() {
  local options=(-y "$apt_quiet")
  [ "$apt_recommends" -eq 1 ] || options+=(--no-install-recommends)
  if [ "$apt_updated" -eq 0 ]; then
    apt-get update "$apt_quiet" || return 1
    apt_updated=1
  fi
  DEBIAN_FRONTEND=noninteractive apt-get install "${options[@]}" "$@"
}

add_i386_architecture() {
  if ! dpkg --print-foreign-architectures | grep -qx i386; then
    dpkg --add-architecture i386
    apt_updated=0
  fi
}
