#!/usr/bin/env bash
# SPDX-License-Identifier: MIT
# The project's one test command.
#
#   bash scripts/test.sh
#
# 1. Native: `cmake --workflow --preset release` builds the library, the tools
#    and the whole native test suite into build/release and runs it.
# 2. Sanitizers: `cmake --workflow --preset asan` runs the same suite again,
#    built with AddressSanitizer and UBSan, in build/asan.
# 3. Windows, 32-bit: `cmake --workflow --preset mingw` cross-builds
#    kx9_cmp.dll and its host tests with MinGW-w64 into build/mingw and runs
#    them under Wine. The corpus comparison there uses build/release's
#    kx9_make_expected, so step 1 comes first.
# 4. Windows, 64-bit: `cmake --workflow --preset mingw64`, the same for x64 in
#    build/mingw64.
# 5. Fuzzing: `scripts/fuzz.sh` builds the libFuzzer targets with Clang (preset
#    fuzz, in build/fuzz) and runs every one of them for KX9_FUZZ_SECONDS
#    seconds (30 by default), all at once.
# 6. Python: the package in python/ is built offline with Debian's python3
#    and pip into a fresh virtual environment (build/python/venv) and its
#    pytest suite runs against build/release's tool and module; then the
#    same with the extension and libkx9 built with AddressSanitizer and UBSan
#    (build/python-asan/venv, linking build/asan's libkx9.a).
#
# Missing packages are installed with apt-get when the script runs as root on
# Debian. Where it cannot install a cross compiler and Wine, or Clang, those
# Windows tests or the fuzzing are reported as SKIPPED, and the exit status
# follows the other steps alone; under CI (CI=true) a skip counts as a
# failure. The exit status is non-zero whenever a test fails.
set -u

root=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
cd "$root" || exit 1

say() { printf '\n== %s\n' "$*"; }

# can_install, installed, missing_packages, apt_install, add_i386_architecture
# shellcheck source=scripts/lib/packages.sh
source "$root/scripts/lib/packages.sh"

# --- Native prerequisites ---------------------------------------------------

# groff-base renders the manual page, which a test checks for warnings.
native_packages=(cmake make g++ libgtest-dev libbenchmark-dev groff-base)
native_missing=$(missing_packages "${native_packages[@]}")
if [ -n "$native_missing" ]; then
  if can_install; then
    say "Installing native build packages: $native_missing"
    # shellcheck disable=SC2086
    apt_install $native_missing || echo "test.sh: installing $native_missing failed" >&2
  else
    echo "test.sh: missing packages $native_missing; not root on Debian, so they are" \
      "not installed here (the native build may fail)" >&2
  fi
fi

# --- Windows prerequisites --------------------------------------------------

# The cross compiler and Wine of each Windows build, and the packages that
# bring them.
have_cross_tools32() {
  command -v i686-w64-mingw32-g++ >/dev/null 2>&1 && command -v wine >/dev/null 2>&1 &&
    { ! command -v dpkg >/dev/null 2>&1 || installed wine32:i386; }
}
have_cross_tools64() {
  command -v x86_64-w64-mingw32-g++ >/dev/null 2>&1 && command -v wine >/dev/null 2>&1 &&
    { ! command -v dpkg >/dev/null 2>&1 || installed wine64; }
}
windows32_packages=(g++-mingw-w64-i686 wine wine32:i386)
windows64_packages=(g++-mingw-w64-x86-64 wine wine64)

if ! have_cross_tools32 || ! have_cross_tools64; then
  if can_install; then
    say "Installing the MinGW-w64 cross compilers and Wine"
    add_i386_architecture
    apt_install "${windows32_packages[@]}" "${windows64_packages[@]}" ||
      echo "test.sh: installing the cross compilers and Wine failed" >&2
  fi
fi

# Why a Windows build cannot run here, or nothing when it can.
windows_skip_reason() {
  local compiler=$1
  shift
  if can_install; then
    echo "$compiler or Wine could not be installed"
  else
    echo "$compiler or a Wine package is missing, and this script installs them only as root" \
      "on Debian (apt-get install $*)"
  fi
}
windows_reason=""
if ! have_cross_tools32; then
  windows_reason=$(windows_skip_reason i686-w64-mingw32-g++ "${windows32_packages[@]}")
  echo "test.sh: the 32-bit Windows tests will be SKIPPED: $windows_reason" >&2
fi
windows64_reason=""
if ! have_cross_tools64; then
  windows64_reason=$(windows_skip_reason x86_64-w64-mingw32-g++ "${windows64_packages[@]}")
  echo "test.sh: the 64-bit Windows tests will be SKIPPED: $windows64_reason" >&2
fi

# --- Fuzzing prerequisites --------------------------------------------------

# libFuzzer comes with Clang's runtime libraries; a one-line program tells
# whether this Clang can build a fuzz target.
fuzz_reason=""
have_fuzzer() {
  command -v clang++ >/dev/null 2>&1 &&
    printf 'extern "C" int LLVMFuzzerTestOneInput(const unsigned char*, unsigned long) { return 0; }\n' |
    clang++ -x c++ -fsanitize=fuzzer,address,undefined -o /dev/null - >/dev/null 2>&1
}
if ! have_fuzzer; then
  if can_install; then
    say "Installing Clang and its runtime libraries (libFuzzer)"
    apt_install clang libclang-rt-dev || echo "test.sh: installing Clang failed" >&2
  fi
  if ! have_fuzzer; then
    if can_install; then
      fuzz_reason="Clang with libFuzzer could not be installed"
    else
      fuzz_reason="clang++ with libFuzzer is missing, and this script installs it only as root"
      fuzz_reason+=" on Debian (apt-get install clang libclang-rt-dev)"
    fi
    echo "test.sh: the fuzzing will be SKIPPED: $fuzz_reason" >&2
  fi
fi

# --- Python prerequisites ---------------------------------------------------

# Debian's own interpreter, whatever other python3 comes first on PATH, and
# Debian's packages: there is no other package index, so the package builds
# offline (pip --no-build-isolation --no-index).
python=/usr/bin/python3
python_packages=(python3 python3-dev python3-setuptools python3-wheel python3-pip python3-venv
  python3-pytest python3-hypothesis)
python_missing=$(missing_packages "${python_packages[@]}")
if [ -n "$python_missing" ] && can_install; then
  say "Installing the Python packages: $python_missing"
  # shellcheck disable=SC2086
  apt_install $python_missing || echo "test.sh: installing $python_missing failed" >&2
fi
python_reason=""
if ! "$python" -c 'import ensurepip, hypothesis, pytest, setuptools, venv, wheel' >/dev/null 2>&1; then
  if can_install; then
    python_reason="the Python packages could not be installed"
  else
    python_reason="$python or one of ${python_packages[*]} is missing, and this script installs"
    python_reason+=" them only as root on Debian"
  fi
  echo "test.sh: the Python tests will be SKIPPED: $python_reason" >&2
fi

# --- Native tests -------------------------------------------------------------

say "Native: cmake --workflow --preset release"
if cmake --workflow --preset release; then
  native=PASSED
else
  native=FAILED
fi

# --- Sanitizers ---------------------------------------------------------------

say "Native under AddressSanitizer and UBSan: cmake --workflow --preset asan"
if cmake --workflow --preset asan; then
  sanitized=PASSED
else
  sanitized=FAILED
fi

# --- Windows tests ------------------------------------------------------------

# Runs the workflow preset $1 with its build's own Wine prefix (the first test
# creates it).
run_windows() {
  local preset=$1
  (
    export WINEPREFIX="$root/build/$preset/wineprefix"
    export WINEDEBUG=-all
    export WINEDLLOVERRIDES="mscoree,mshtml="
    cmake --workflow --preset "$preset"
  )
}

if [ -n "$windows_reason" ]; then
  windows=SKIPPED
else
  say "Windows, 32-bit: cmake --workflow --preset mingw (tests under Wine)"
  if run_windows mingw; then windows=PASSED; else windows=FAILED; fi
fi

if [ -n "$windows64_reason" ]; then
  windows64=SKIPPED
else
  say "Windows, 64-bit: cmake --workflow --preset mingw64 (tests under Wine)"
  if run_windows mingw64; then windows64=PASSED; else windows64=FAILED; fi
fi

# --- Fuzzing ------------------------------------------------------------------

fuzz_seconds=${KX9_FUZZ_SECONDS:-30}
if [ -n "$fuzz_reason" ]; then
  fuzzed=SKIPPED
else
  say "Fuzzing: scripts/fuzz.sh $fuzz_seconds (every target, $fuzz_seconds s each)"
  if bash scripts/fuzz.sh "$fuzz_seconds"; then
    fuzzed=PASSED
  else
    fuzzed=FAILED
  fi
fi

# --- Python package -----------------------------------------------------------

# Builds and installs the package from python/ into a fresh virtual
# environment $1 (which sees Debian's pytest and Hypothesis), with any
# further environment for the build in "${@:2}", exactly as a user's pip
# does.
install_python_package() {
  local venv=$1
  shift
  "$python" -m venv --system-site-packages --clear "$venv" &&
    env "$@" "$venv/bin/pip" install --no-build-isolation --no-index --root-user-action=ignore \
      --quiet ./python
}

# Runs the suite with the interpreter of $1 against the C build $2 (its tool
# and module are the oracles), with any further environment in "${@:3}".
run_python_tests() {
  local venv=$1 build=$2
  shift 2
  (cd python && env KX9_BUILD_DIR="$build" KX9_REQUIRE_ORACLES=1 "$@" \
    "$venv/bin/python" -m pytest -p no:cacheprovider tests)
}

if [ -n "$python_reason" ]; then
  python_tests=SKIPPED
  python_sanitized=SKIPPED
else
  say "Python: pip install ./python into build/python/venv, then pytest python/tests"
  if install_python_package "$root/build/python/venv" &&
    run_python_tests "$root/build/python/venv" "$root/build/release"; then
    python_tests=PASSED
  else
    python_tests=FAILED
  fi

  # The extension and libkx9 with the sanitizers, in an interpreter that is
  # not: the ASan runtime is preloaded, Python allocates with malloc so that
  # ASan sees every object, and leak checking is off (the interpreter keeps
  # memory to its exit on purpose).
  say "Python under AddressSanitizer and UBSan: the extension over build/asan's libkx9.a"
  sanitizer_flags="-fsanitize=address,undefined -fno-sanitize-recover=undefined -fno-omit-frame-pointer"
  asan_runtime=$(gcc -print-file-name=libasan.so)
  if [ -f "$root/build/asan/lib/libkx9.a" ] && [ -f "$asan_runtime" ] &&
    install_python_package "$root/build/python-asan/venv" CFLAGS="$sanitizer_flags -g" \
      LDFLAGS="$sanitizer_flags" KX9_LIBKX9="$root/build/asan/lib/libkx9.a" &&
    run_python_tests "$root/build/python-asan/venv" "$root/build/asan" LD_PRELOAD="$asan_runtime" \
      PYTHONMALLOC=malloc ASAN_OPTIONS=detect_leaks=0 UBSAN_OPTIONS=print_stacktrace=1 \
      KX9_TEST_PROFILE=sanitizer; then
    python_sanitized=PASSED
  else
    python_sanitized=FAILED
  fi
fi

# --- Summary ----------------------------------------------------------------

say "Summary"
line() { printf '  %-40s %s\n' "$1" "$2"; }
line "native tests (build/release):" "$native"
line "native tests (build/asan, sanitizers):" "$sanitized"
if [ "$windows" = SKIPPED ]; then
  line "32-bit DLL tests (build/mingw, Wine):" "SKIPPED - $windows_reason"
else
  line "32-bit DLL tests (build/mingw, Wine):" "$windows"
fi
if [ "$windows64" = SKIPPED ]; then
  line "64-bit DLL tests (build/mingw64, Wine):" "SKIPPED - $windows64_reason"
else
  line "64-bit DLL tests (build/mingw64, Wine):" "$windows64"
fi
if [ "$fuzzed" = SKIPPED ]; then
  line "fuzz targets (build/fuzz, Clang):" "SKIPPED - $fuzz_reason"
else
  line "fuzz targets (build/fuzz, Clang):" "$fuzzed"
fi
if [ "$python_tests" = SKIPPED ]; then
  line "Python package (build/python, pytest):" "SKIPPED - $python_reason"
  line "Python package (ASan/UBSan):" "SKIPPED - $python_reason"
else
  line "Python package (build/python, pytest):" "$python_tests"
  line "Python package (ASan/UBSan):" "$python_sanitized"
fi

status=0
[ "$native" = PASSED ] || status=1
[ "$sanitized" = PASSED ] || status=1
[ "$windows" = FAILED ] && status=1
[ "$windows64" = FAILED ] && status=1
if { [ "$windows" = SKIPPED ] || [ "$windows64" = SKIPPED ]; } && [ "${CI:-}" = true ]; then
  echo "  CI=true: the Windows tests must run here, so a skip counts as a failure"
  status=1
fi
[ "$fuzzed" = FAILED ] && status=1
if [ "$fuzzed" = SKIPPED ] && [ "${CI:-}" = true ]; then
  echo "  CI=true: the fuzz targets must run here, so the skip counts as a failure"
  status=1
fi
[ "$python_tests" = FAILED ] && status=1
[ "$python_sanitized" = FAILED ] && status=1
if [ "$python_tests" = SKIPPED ] && [ "${CI:-}" = true ]; then
  echo "  CI=true: the Python tests must run here, so the skip counts as a failure"
  status=1
fi
if [ "$status" -eq 0 ]; then
  echo "  result: OK"
else
  echo "  result: FAILED"
fi
exit "$status"
