#!/bin/sh
# Builds a Tcl from Debian's source package into a cache folder outside the
# clone and prints that folder. Later runs find it there and build nothing.
#   build-tcl.sh <source package: tcl8.6|tcl9.0> <target: linux|win64|win32>
# The folder is named after the source version and the target, so a newer
# source package gives a new folder and a stale build is never reused.
set -eu
package=$1
target=$2
cache=${ACQBRIDGE_CACHE:-/var/cache/acqbridge}
jobs=$(nproc 2>/dev/null || echo 2)
mkdir -p "$cache/src"
# One build of a Tcl at a time: runs that start together wait for each other
# and then find the finished build.
exec 9>"$cache/.lock-$package-$target"
flock 9

# The orig tarball is all the build needs; apt-get source may fail on the
# Debian parts of a package while the tarball itself arrives.
tarball() { ls "$cache/src/${package}_"*.orig.tar.gz 2>/dev/null | sort -V | tail -n 1; }
if [ -z "$(tarball)" ]; then
  (cd "$cache/src" && apt-get source --download-only "$package" >&2) || true
fi
archive=$(tarball)
[ -n "$archive" ] || { echo "No source tarball of $package (is a deb-src entry configured?)" >&2; exit 1; }
version=$(basename "$archive" | sed 's/^[^_]*_\([0-9.]*\).*/\1/')
prefix="$cache/tcl-$version-$target"
if [ -f "$prefix/.complete" ]; then
  echo "$prefix"
  exit 0
fi

case $target in
  linux) dir=unix; options="" ;;
  win64) dir=win;  options="--host=x86_64-w64-mingw32 --enable-64bit" ;;
  win32) dir=win;  options="--host=i686-w64-mingw32" ;;
  *) echo "Unknown target $target" >&2; exit 1 ;;
esac
work="$cache/work-$version-$target"
rm -rf "$work" "$prefix"
mkdir -p "$work"
tar -xzf "$archive" -C "$work" --strip-components=1
echo "Building Tcl $version for $target in $prefix" >&2
(
  cd "$work/$dir"
  # shellcheck disable=SC2086
  ./configure --prefix="$prefix" $options >"$work/configure.log" 2>&1
  make -j "$jobs" >"$work/make.log" 2>&1
  make install >"$work/install.log" 2>&1
) || { echo "Tcl build failed; logs in $work" >&2; exit 1; }
rm -rf "$work"
touch "$prefix/.complete"
echo "$prefix"
