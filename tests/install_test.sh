#!/usr/bin/env bash
# Installs the build into a fresh prefix and checks what lands there: the
# program in bin/, its manual page in share/man/man1/, and nothing else.
#
#   tests/install_test.sh CMAKE BUILD_DIR VERSION
set -euo pipefail
cmake=$1 build=$2 version=$3

prefix=$(mktemp -d "${TMPDIR:-/tmp}/vantorix-install.XXXXXX")
# cmake --install writes install_manifest.txt into the build directory. The
# one the sysop's own install left there (root's, after sudo cmake --install)
# is set aside and put back: the test needs no right to write it, and does not
# leave its temporary prefix in it.
manifest=$build/install_manifest.txt
kept=
if [ -e "$manifest" ]; then
  kept=$(mktemp "$build/install_manifest.XXXXXX")
  mv -f "$manifest" "$kept"
fi
trap 'rm -rf "$prefix"; rm -f "$manifest"; if [ -n "$kept" ]; then mv -f "$kept" "$manifest"; fi' EXIT

fail() {
  echo "install test: $*" >&2
  exit 1
}

"$cmake" --install "$build" --prefix "$prefix/usr" >/dev/null

program=$prefix/usr/bin/vantorix
page=$prefix/usr/share/man/man1/vantorix.1
[ -x "$program" ] || fail "no executable $program"
[ -f "$page" ] || fail "no manual page $page"
cmp -s "$program" "$build/vantorix" || fail "$program is not the built program"
cmp -s "$page" "$build/vantorix.1" || fail "$page is not the built manual page"

installed=$(cd "$prefix" && find . -type f | sort)
expected=$'./usr/bin/vantorix\n./usr/share/man/man1/vantorix.1'
[ "$installed" = "$expected" ] || fail "installed files differ: $installed"

# The first line is the version; the second the machine it was built for.
said=$("$program" --version </dev/null)
[ "${said%%$'\n'*}" = "vantorix $version" ] ||
  fail "the installed program does not say vantorix $version: $said"
grep -q "^\.TH VANTORIX 1 .*\"vantorix $version\"" "$page" ||
  fail "the manual page does not carry the version $version"
