#!/usr/bin/env bash
# A build that names no type is the board's: configured without
# CMAKE_BUILD_TYPE, the program is the static Release one, the program a
# sysop copies to the board and `cmake --install` puts in place. Only the
# configuration is made; the link line it writes says how the program will
# be linked.
#
#   tests/default_build_test.sh CMAKE SOURCE_DIR
set -euo pipefail
cmake=$1 source=$2

build=$(mktemp -d "${TMPDIR:-/tmp}/vantorix-default-build.XXXXXX")
trap 'rm -rf "$build"' EXIT

fail() {
  echo "default build test: $*" >&2
  exit 1
}

# CMake takes a type from the environment too; this build names none at all.
env -u CMAKE_BUILD_TYPE "$cmake" -S "$source" -B "$build" -G "Unix Makefiles" \
  -DVANTORIX_TESTS=OFF >/dev/null || fail "the configuration failed"
link=$build/CMakeFiles/vantorix.dir/link.txt
[ -f "$link" ] || fail "no link line in $link"
grep -Eq '(^| )-static( |$)' "$link" || fail "the program is not linked static: $(cat "$link")"
