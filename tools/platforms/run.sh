#!/bin/sh
# Builds and tests the platforms beyond the native Linux/Tcl 8.6 build:
#   win64    Windows x64 cross-build (MinGW-w64), every suite run under Wine
#   win32    32-bit Windows cross-build of the earlier revision: compiled and
#            linked only, since these machines cannot execute 32-bit code
#   earlier  the earlier revision's option in a 64-bit Linux build, with its tests
#   tcl9     Linux build against Tcl 9.0, with every suite
# Usage: run.sh [target...]   (default: all four). Tcl, GoogleTest and the
# Wine prefix are built once into ACQBRIDGE_CACHE (default /var/cache/acqbridge).
# Each target is configured from the CMake preset of its name
# (CMakePresets.json), which finds that Tcl in ACQBRIDGE_TCL and GoogleTest
# in ACQBRIDGE_GTEST. ACQBRIDGE_PEER_BUILD may name a Tcl 8 build tree that
# the Tcl 9 build's install test installs beside it.
set -eu
here=$(cd "$(dirname "$0")" && pwd)
root=$(cd "$here/../.." && pwd)
cache=${ACQBRIDGE_CACHE:-/var/cache/acqbridge}
export ACQBRIDGE_CACHE="$cache"
jobs=$(nproc 2>/dev/null || echo 2)
build=${PLATFORM_BUILD:-$root/build-platforms}
targets=${*:-win64 win32 earlier tcl9}

sh "$root/tools/ensure-deps.sh" --platforms

# configure <target> <cmake arguments...>: configures (afresh each run, so
# that a cache folder rebuilt under a new version is always picked up) and
# builds the target's tree.
configure() {
  dir=$build/$1
  mkdir -p "$dir"
  rm -f "$dir/CMakeCache.txt"
  (cd "$root" && cmake --preset "$@" -B "$dir") >"$dir.configure.log" 2>&1 ||
    { cat "$dir.configure.log" >&2; exit 1; }
  cmake --build "$dir" -j "$jobs"
}

# runTests <target> ?ctest options...?
runTests() {
  target=$1; shift
  (cd "$root" && ctest --preset "$target" --test-dir "$build/$target" -j "$jobs" "$@")
}

timed() { # timed <name> <command...>: runs it and records its time
  name=$1; shift
  start=$(date +%s)
  "$@"
  echo "$name: $(( $(date +%s) - start ))s" >>"$build/times"
}

# Wine's server would linger after the last Windows program; it ends with the run.
stopWine() {
  if [ -n "${WINEPREFIX:-}" ]; then /usr/lib/wine/wineserver -k 2>/dev/null || true; fi
}
trap stopWine EXIT

win64() {
  tcl=$(sh "$here/build-tcl.sh" tcl8.6 win64)
  toolchain="$root/cmake/toolchains/mingw-w64-x86_64.cmake"
  gtest=$(sh "$here/build-gtest.sh" "$toolchain")
  # The Wine prefix is made once per Wine version; its first start takes
  # several seconds.
  export WINEPREFIX="$cache/wine-prefix-$(dpkg-query -W -f '${Version}' wine64 2>/dev/null || echo unknown)"
  export WINEDEBUG=-all
  [ -d "$WINEPREFIX" ] || /usr/lib/wine/wine64 cmd /c exit >/dev/null 2>&1 || true
  # Wine finds tcl86.dll (for the unit tests) on its own search path.
  export WINEPATH="Z:$tcl/bin"
  export ACQBRIDGE_TCL="$tcl" ACQBRIDGE_GTEST="$gtest"
  configure win64
  runTests win64
  stopWine
}

win32() {
  tcl=$(sh "$here/build-tcl.sh" tcl8.6 win32)
  toolchain="$root/cmake/toolchains/mingw-w64-i686.cmake"
  gtest=$(sh "$here/build-gtest.sh" "$toolchain")
  # Test programs are built too, to prove they compile and link as 32-bit
  # code; their test lists are read only when CTest runs, which it does not.
  export ACQBRIDGE_TCL="$tcl" ACQBRIDGE_GTEST="$gtest"
  configure win32
  for dll in "$build"/win32/lib/*/*.dll; do
    i686-w64-mingw32-objdump -f "$dll" | grep -q 'file format pei-i386' ||
      { echo "$dll is not 32-bit x86 code" >&2; exit 1; }
  done
  echo "win32: built as 32-bit x86 code; not run (this machine cannot execute 32-bit programs)"
}

earlier() {
  configure earlier
  runTests earlier
}

tcl9() {
  tcl=$(sh "$here/build-tcl.sh" tcl9.0 linux)
  export ACQBRIDGE_TCL="$tcl"
  configure tcl9 -DACQBRIDGE_PEER_BUILD="${ACQBRIDGE_PEER_BUILD:-}"
  runTests tcl9
}

mkdir -p "$build"
: >"$build/times"
for target in $targets; do
  timed "$target" "$target"
done
cat "$build/times"
