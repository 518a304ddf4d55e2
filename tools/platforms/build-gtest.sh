#!/bin/sh
# Cross-builds GoogleTest from the sources Debian's libgtest-dev ships
# (/usr/src/googletest) into a cache folder outside the clone and prints
# that folder; later runs reuse it.
#   build-gtest.sh <toolchain file>
set -eu
toolchain=$1
cache=${ACQBRIDGE_CACHE:-/var/cache/acqbridge}
version=$(dpkg-query -W -f '${Version}' libgtest-dev 2>/dev/null || echo unknown)
prefix="$cache/gtest-$version-$(basename "$toolchain" .cmake)"
mkdir -p "$cache"
# One build at a time: runs that start together wait, then reuse it.
exec 9>"$prefix.lock"
flock 9
if [ -f "$prefix/.complete" ]; then
  echo "$prefix"
  exit 0
fi
work="$prefix.build"
rm -rf "$work" "$prefix"
echo "Building GoogleTest $version in $prefix" >&2
{
  cmake -S /usr/src/googletest -B "$work" -DCMAKE_TOOLCHAIN_FILE="$toolchain" \
        -DCMAKE_BUILD_TYPE=Release -DBUILD_GMOCK=OFF -DCMAKE_INSTALL_PREFIX="$prefix" &&
  cmake --build "$work" -j "$(nproc 2>/dev/null || echo 2)" &&
  cmake --install "$work"
} >"$prefix.log" 2>&1 || { echo "GoogleTest build failed; see $prefix.log" >&2; exit 1; }
rm -rf "$work"
touch "$prefix/.complete"
echo "$prefix"
