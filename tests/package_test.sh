#!/usr/bin/env bash
# Checks the Debian packages that scripts/package.sh made in DIR: one for
# each machine, named by the version and the machine it says of itself, that
# holds exactly the program, its manual page, the copyright and the changelog
# (owned by root, with a package's modes), depends on nothing, carries a
# program of its own machine and version (run here, under the machine's
# emulator where it is foreign), passes lintian without an error or a
# warning, and comes out byte for byte the same when it is made again.
#
#   tests/package_test.sh DIR
set -euo pipefail
dir=$(realpath "$1")
cd "$(dirname "$0")/.."

fail() {
  echo "package test: $*" >&2
  exit 1
}
command -v lintian >/dev/null || fail "lintian is not installed (Debian package lintian)"

work=$(mktemp -d "${TMPDIR:-/tmp}/vantorix-package-test.XXXXXX")
trap 'rm -rf "$work"' EXIT

expected_contents='drwxr-xr-x root/root ./
drwxr-xr-x root/root ./usr/
drwxr-xr-x root/root ./usr/bin/
-rwxr-xr-x root/root ./usr/bin/vantorix
drwxr-xr-x root/root ./usr/share/
drwxr-xr-x root/root ./usr/share/doc/
drwxr-xr-x root/root ./usr/share/doc/vantorix/
-rw-r--r-- root/root ./usr/share/doc/vantorix/changelog.Debian.gz
-rw-r--r-- root/root ./usr/share/doc/vantorix/copyright
drwxr-xr-x root/root ./usr/share/lintian/
drwxr-xr-x root/root ./usr/share/lintian/overrides/
-rw-r--r-- root/root ./usr/share/lintian/overrides/vantorix
drwxr-xr-x root/root ./usr/share/man/
drwxr-xr-x root/root ./usr/share/man/man1/
-rw-r--r-- root/root ./usr/share/man/man1/vantorix.1.gz'

field() { dpkg-deb --field "$package" "$1"; }

# MACHINE=EMULATOR, the emulator empty for this machine's own programs.
for entry in amd64= arm64=qemu-aarch64-static armhf=qemu-arm-static; do
  IFS='=' read -r machine emulator <<<"$entry"
  packages=("$dir"/vantorix_*_"$machine".deb)
  [ -f "${packages[0]}" ] || fail "no package for $machine in $dir"
  ((${#packages[@]} == 1)) || fail "more than one package for $machine: ${packages[*]}"
  package=${packages[0]}
  name=$(basename "$package")

  version=$(field Version)
  [ "$name" = "vantorix_${version}_$machine.deb" ] || fail "$name is not named after its version $version"
  [ "$(field Package)" = vantorix ] || fail "$name: Package is $(field Package)"
  [ "$(field Architecture)" = "$machine" ] || fail "$name: Architecture is $(field Architecture)"
  for relation in Depends Pre-Depends Recommends; do
    [ -z "$(field "$relation")" ] || fail "$name: a static program, yet $relation: $(field "$relation")"
  done

  contents=$(dpkg-deb --contents "$package" | awk '{ print $1, $2, $6 }')
  [ "$contents" = "$expected_contents" ] || fail "$name holds otherwise:
$contents"

  root=$work/$machine
  dpkg-deb -x "$package" "$root"
  # The program's version and machine, as --version gives them.
  run=("$root/usr/bin/vantorix" --version)
  [ -z "$emulator" ] || run=("$emulator" "${run[@]}")
  said=$("${run[@]}" </dev/null 2>&1) || fail "$name: the program does not run for $machine: $said"
  [ "$said" = "vantorix ${version%-*}"$'\n'"built for Linux on $machine" ] ||
    fail "$name: version $version for $machine, but the program says: $said"
  # Compressed without a name or a time in the header (gzip -n), so that the
  # same page makes the same package; the page carries the same version.
  for compressed in usr/share/man/man1/vantorix.1.gz usr/share/doc/vantorix/changelog.Debian.gz; do
    header=$(od -An -tx1 -N8 "$root/$compressed" | tr -d ' \n')
    [ "$header" = 1f8b080000000000 ] || fail "$name: $compressed has a name or a time in it: $header"
  done
  grep -q "^\.TH VANTORIX 1 .*\"vantorix ${version%-*}\"" <(zcat "$root/usr/share/man/man1/vantorix.1.gz") ||
    fail "$name: the manual page does not carry the version ${version%-*}"
  [ "$(zcat "$root/usr/share/doc/vantorix/changelog.Debian.gz" | head -1)" = \
    "vantorix ($version) unstable; urgency=medium" ] ||
    fail "$name: the changelog's entry is not of version $version"
  cmp -s "$root/usr/share/doc/vantorix/copyright" packaging/copyright ||
    fail "$name: the copyright is not packaging/copyright"

  # An error or a warning fails; overridden tags are listed in the package
  # with their reasons, and lintian says nothing of them.
  report=$(lintian --fail-on error,warning "$package" 2>&1) ||
    fail "lintian finds fault with $name:
$report"
  report=$(grep -v '^running with root privileges is not recommended!$' <<<"$report" || true)
  [ -z "$report" ] || fail "lintian on $name:
$report"
done

# Made again from the same tree, each package is the same file.
bash scripts/package.sh "$work/again" >/dev/null 2>&1 || fail "scripts/package.sh failed the second time"
for package in "$dir"/vantorix_*.deb; do
  cmp -s "$package" "$work/again/$(basename "$package")" ||
    fail "$(basename "$package") differs when it is made again"
done
echo "package test: $(cd "$dir" && echo vantorix_*.deb)"
