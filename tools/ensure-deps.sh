#!/bin/sh
# Checks that the tools and libraries the build needs are present. As root it
# installs what is missing with apt-get; otherwise it names the command to run.
set -eu
packages=""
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
# The scope (examples/scope.tcl) and its test: Tk, a virtual X display, and
# Img to take the window's screenshot.
need tk           command -v wish
need xvfb         command -v Xvfb
need libtk-img    sh -c 'ls /usr/lib/tcltk/*/Img*/pkgIndex.tcl /usr/lib/tcltk/Img*/pkgIndex.tcl 2>/dev/null | grep -q .'
if [ "${1:-}" = "--sanitize" ]; then
  need libasan8   sh -c 'test -e "$(g++ -print-file-name=libasan.so)"'
  need libubsan1  sh -c 'test -e "$(g++ -print-file-name=libubsan.so)"'
fi
if [ "${1:-}" = "--fuzz" ]; then
  need clang      command -v clang++
  need libclang-rt-14-dev sh -c 'ls /usr/lib/llvm-*/lib/clang/*/lib/linux/libclang_rt.fuzzer-x86_64.a'
fi
[ -z "$packages" ] && exit 0
if [ "$(id -u)" = 0 ] && command -v apt-get >/dev/null 2>&1; then
  echo "Installing missing packages:$packages"
  apt-get update -qq
  DEBIAN_FRONTEND=noninteractive apt-get install -y -qq $packages
else
  echo "Missing packages:$packages" >&2
  echo "Install them with: sudo apt-get install$packages" >&2
  exit 1
fi
