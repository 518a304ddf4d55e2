#!/bin/sh
# Usage: configure-tree.sh <preset> <tree> [cmake options...]
# Configures the build tree <tree> from the CMake preset <preset>
# (CMakePresets.json) with the options, once: again only when the preset or
# the options differ from the tree's last configuration (CMake itself
# configures again when a CMakeLists.txt changes). First checks, with
# tools/ensure-deps.sh, what the tree needs. Quiet: CMake's report goes to
# <tree>/configure.log, and only its warnings and errors are shown.
set -eu
preset=$1 tree=$2
shift 2
here=$(cd "$(dirname "$0")" && pwd)
stamp=$tree/.configured
wanted="$preset $*"
if [ -f "$tree/CMakeCache.txt" ] && [ -f "$stamp" ] && [ "$(cat "$stamp")" = "$wanted" ]; then
  exit 0
fi
case $preset in
  sanitize) sh "$here/ensure-deps.sh" --sanitize ;;
  tsan) sh "$here/ensure-deps.sh" --tsan ;;
  fuzz) sh "$here/ensure-deps.sh" --fuzz ;;
  *) sh "$here/ensure-deps.sh" ;;
esac
mkdir -p "$tree"
rm -f "$stamp"
cmake --preset "$preset" -S "$here/.." -B "$tree" "$@" >"$tree/configure.log" ||
  { cat "$tree/configure.log"; exit 1; }
printf '%s\n' "$wanted" >"$stamp"
