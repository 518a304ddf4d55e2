#!/bin/sh
# Builds and tests the platforms beyond the native Linux/Tcl 8.6 build:
#   win64    Windows x64 cross-build (MinGW-w64), every suite run under Wine
#   win32    32-bit Windows cross-build of the earlier revision: compiled and
#            linked only, since these machines cannot execute 32-bit code
#   earlier  the earlier revision's option in a 64-bit Linux build, with its tests
#   tcl9     Linux build against Tcl 9.0, with every suite
# Usage: run.sh [target...]   (default: all four). Tcl, GoogleTest and the
# Wine prefix are built once into ACQBRIDGE_CACHE (default /var/cache/acqbridge).
set -eu
here=$(cd "$(dirname "$0")" && pwd)
root=$(cd "$here/../.." && pwd)
cache=${ACQBRIDGE_CACHE:-/var/cache/acqbridge}
export ACQBRIDGE_CACHE="$cache"
jobs=$(nproc 2>/dev/null || echo 2)
build=${PLATFORM_BUILD:-$root/build-platforms}
targets=${*:-win64 win32 earlier tcl9}

sh "$root/tools/ensure-deps.sh" --platforms

# configure <build dir> <cmake arguments...>: a fresh configure each run, so
# that a cache folder rebuilt under a new version is always picked up.
configure() {
  dir=$1; shift
  rm -f "$dir/CMakeCache.txt"
  cmake -S "$root" -B "$dir" -DCMAKE_BUILD_TYPE=RelWithDebInfo "$@" >"$dir.configure.log" 2>&1 ||
    { cat "$dir.configure.log" >&2; exit 1; }
}

# tclFlags <Tcl prefix> <library stem> <stub stem> <tclsh>
tclFlags() {
  echo "-DTCL_INCLUDE_PATH=$1/include -DTCL_LIBRARY=$1/lib/$2 -DTCL_STUB_LIBRARY=$1/lib/$3 -DTCL_TCLSH=$1/bin/$4"
}

# runTests <build dir> ?ctest options...?
runTests() {
  dir=$1; shift
  (cd "$dir" && ctest --output-on-failure -j "$jobs" --timeout 600 "$@")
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
  # shellcheck disable=SC2046
  configure "$build/win64" -DCMAKE_TOOLCHAIN_FILE="$toolchain" \
    $(tclFlags "$tcl" libtcl86.dll.a libtclstub86.a tclsh86.exe) \
    -DCMAKE_PREFIX_PATH="$gtest" -DCMAKE_CROSSCOMPILING_EMULATOR="$here/wine-run"
  cmake --build "$build/win64" -j "$jobs"
  # A suite that fails under Wine is run once more before it counts: a
  # tclsh under Wine has been seen, rarely and only on a loaded machine, to
  # crash while exiting after every case passed. The first failure still
  # shows in the output.
  runTests "$build/win64" --repeat until-pass:2
  stopWine
}

win32() {
  tcl=$(sh "$here/build-tcl.sh" tcl8.6 win32)
  toolchain="$root/cmake/toolchains/mingw-w64-i686.cmake"
  gtest=$(sh "$here/build-gtest.sh" "$toolchain")
  # Test programs are built too, to prove they compile and link as 32-bit
  # code; their test lists are read only when CTest runs, which it does not.
  # shellcheck disable=SC2046
  configure "$build/win32" -DCMAKE_TOOLCHAIN_FILE="$toolchain" -DACQBRIDGE_EARLIER_REVISION=ON \
    $(tclFlags "$tcl" libtcl86.dll.a libtclstub86.a tclsh86.exe) \
    -DCMAKE_PREFIX_PATH="$gtest" -DCMAKE_GTEST_DISCOVER_TESTS_DISCOVERY_MODE=PRE_TEST
  cmake --build "$build/win32" -j "$jobs"
  for dll in "$build"/win32/lib/*/*.dll; do
    i686-w64-mingw32-objdump -f "$dll" | grep -q 'file format pei-i386' ||
      { echo "$dll is not 32-bit x86 code" >&2; exit 1; }
  done
  echo "win32: built as 32-bit x86 code; not run (this machine cannot execute 32-bit programs)"
}

earlier() {
  configure "$build/earlier" -DACQBRIDGE_EARLIER_REVISION=ON
  cmake --build "$build/earlier" -j "$jobs"
  runTests "$build/earlier"
}

tcl9() {
  tcl=$(sh "$here/build-tcl.sh" tcl9.0 linux)
  # shellcheck disable=SC2046
  configure "$build/tcl9" $(tclFlags "$tcl" libtcl9.0.so libtclstub.a tclsh9.0)
  cmake --build "$build/tcl9" -j "$jobs"
  runTests "$build/tcl9"
}

mkdir -p "$build"
: >"$build/times"
for target in $targets; do
  timed "$target" "$target"
done
cat "$build/times"
