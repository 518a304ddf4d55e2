#!/bin/sh
# Checks that the tools and libraries the build needs are present. As root it
# installs what is missing with apt-get; otherwise it names the command to run.
# Options add what one build tree needs besides: --sanitize, --tsan, --fuzz, and
# --platforms (the MinGW-w64 cross toolchains, Wine, and a deb-src entry so
# that Tcl's source packages can be fetched with apt-get source).
set -eu
packages=""
install_flags=""
tcl_sources=/etc/apt/sources.list.d/acqbridge-tcl-src.sources
need_tcl_sources=0
need() { # need <package> <test command...>
  pkg=$1; shift
  if ! "$@" >/dev/null 2>&1; then packages="$packages $pkg"; fi
}
need cmake        command -v cmake
need g++          command -v g++
need make         command -v make
need tcl          command -v tclsh
need tcl-dev      test -f /usr/include/tcl/tcl.h -o -f /usr/include/tcl8.6/tcl.h
need libgtest-dev test -d /usr/include/gtest
# The scope (apps/scope/scope.tcl) and its test: Tk, a virtual X display, and
# Img to take the window's screenshot.
need tk           command -v wish
need xvfb         command -v Xvfb
need libtk-img    sh -c 'ls /usr/lib/tcltk/*/Img*/pkgIndex.tcl /usr/lib/tcltk/Img*/pkgIndex.tcl 2>/dev/null | grep -q .'
# The Thread package, for the interrupt suite's case of exit while other
# threads' interpreters arm interrupt scripts.
need tcl-thread   sh -c 'echo "exit [catch {package require Thread}]" | tclsh'
# The Python package acqdata and its tests: Debian's python3 with numpy and h5py.
need python3-numpy /usr/bin/python3 -c 'import numpy'
need python3-h5py  /usr/bin/python3 -c 'import h5py'
# Record streams: ZeroMQ for VELK::binaryout connect/publish (found through
# pkg-config), and for the collector and viewers of acqdata.
need pkg-config    command -v pkg-config
need libzmq3-dev   pkg-config --exists libzmq
need python3-zmq   /usr/bin/python3 -c 'import zmq'
if [ "${1:-}" = "--sanitize" ]; then
  need libasan8   sh -c 'test -e "$(g++ -print-file-name=libasan.so)"'
  need libubsan1  sh -c 'test -e "$(g++ -print-file-name=libubsan.so)"'
fi
if [ "${1:-}" = "--tsan" ]; then
  need libtsan2   sh -c 'test -e "$(readlink -f "$(g++ -print-file-name=libtsan.so)")"'
fi
if [ "${1:-}" = "--fuzz" ]; then
  need clang      command -v clang++
  # libFuzzer of the distribution's clang: a fuzz target that uses its input
  # helper must compile and link.
  need libclang-rt-dev sh -c 'probe="${TMPDIR:-/tmp}/acqbridge-fuzz-probe.$$"
    printf "%s\n" "#include <fuzzer/FuzzedDataProvider.h>" \
      "extern \"C\" int LLVMFuzzerTestOneInput(const unsigned char*, unsigned long) { return 0; }" |
      clang++ -fsanitize=fuzzer -x c++ - -o "$probe"; status=$?; rm -f "$probe"; exit $status'
fi
if [ "${1:-}" = "--platforms" ]; then
  need g++-mingw-w64-x86-64 command -v x86_64-w64-mingw32-g++-posix
  need g++-mingw-w64-i686   command -v i686-w64-mingw32-g++-posix
  need wine64               test -x /usr/lib/wine/wine64
  # Wine's preloader reserves the fixed addresses Wine needs before Linux maps
  # anything there; without it, a start now and then fails ("failed to map
  # the shared user data") and the program ends with no output. Debian only
  # recommends it, and recommendations are not installed here.
  need wine64-preloader     test -x /usr/lib/wine/wine64-preloader
  need libgtest-dev         test -d /usr/src/googletest
  install_flags="--no-install-recommends"
  [ -f "$tcl_sources" ] || need_tcl_sources=1
fi
[ -z "$packages" ] && [ "$need_tcl_sources" = 0 ] && exit 0
if [ "$(id -u)" != 0 ] || ! command -v apt-get >/dev/null 2>&1; then
  if [ -n "$packages" ]; then
    echo "Missing packages:$packages" >&2
    echo "Install them with: sudo apt-get install$packages" >&2
  fi
  [ "$need_tcl_sources" = 1 ] && echo "Missing a deb-src entry for Tcl's sources: run this script as root" >&2
  exit 1
fi
if [ "$need_tcl_sources" = 1 ]; then
  # Tcl's source packages, from the same mirror as the binary packages.
  uri=$(sed -n 's/^URIs: *//p' /etc/apt/sources.list.d/debian.sources 2>/dev/null | head -n 1)
  cat >"$tcl_sources" <<SRC
Types: deb-src
URIs: ${uri:-http://deb.debian.org/debian}
Suites: bookworm trixie sid
Components: main
Signed-By: /usr/share/keyrings/debian-archive-keyring.gpg
SRC
fi
# Another apt run (a parallel build's) may hold the lock for a while.
apt="apt-get -o DPkg::Lock::Timeout=900"
$apt update -qq
if [ -n "$packages" ]; then
  echo "Installing missing packages:$packages"
  DEBIAN_FRONTEND=noninteractive $apt install -y -qq $install_flags $packages
fi
