#!/bin/sh
# Installs what the platform builds need: the MinGW-w64 cross toolchains, Wine,
# and a deb-src entry so that Tcl's source packages can be fetched with
# apt-get source. Run as root on Debian; otherwise it names what is missing.
set -eu
packages=""
need() { # need <package> <test command...>
  pkg=$1; shift
  if ! "$@" >/dev/null 2>&1; then packages="$packages $pkg"; fi
}
need g++-mingw-w64-x86-64 command -v x86_64-w64-mingw32-g++-posix
need g++-mingw-w64-i686   command -v i686-w64-mingw32-g++-posix
need wine64               test -x /usr/lib/wine/wine64
need libgtest-dev         test -d /usr/src/googletest
need make                 command -v make
need cmake                command -v cmake

sources=/etc/apt/sources.list.d/acqbridge-tcl-src.sources
need_sources=0
[ -f "$sources" ] || need_sources=1

[ -z "$packages" ] && [ "$need_sources" = 0 ] && exit 0
if [ "$(id -u)" != 0 ] || ! command -v apt-get >/dev/null 2>&1; then
  [ -n "$packages" ] && echo "Missing packages:$packages (sudo apt-get install$packages)" >&2
  [ "$need_sources" = 1 ] && echo "Missing a deb-src entry for Tcl's sources: run this script as root" >&2
  exit 1
fi
if [ "$need_sources" = 1 ]; then
  # Tcl's source packages, from the same mirror as the binary packages.
  uri=$(sed -n 's/^URIs: *//p' /etc/apt/sources.list.d/debian.sources 2>/dev/null | head -n 1)
  cat >"$sources" <<SRC
Types: deb-src
URIs: ${uri:-http://deb.debian.org/debian}
Suites: bookworm trixie sid
Components: main
Signed-By: /usr/share/keyrings/debian-archive-keyring.gpg
SRC
fi
echo "Installing:$packages"
apt-get -o DPkg::Lock::Timeout=900 update -qq
[ -n "$packages" ] && DEBIAN_FRONTEND=noninteractive apt-get -o DPkg::Lock::Timeout=900 install -y -qq --no-install-recommends $packages
exit 0
