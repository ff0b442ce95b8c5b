#!/usr/bin/env bash
# Makes the Debian packages of the static Release program, one for each kind
# of machine a board runs on, from the builds the README gives (brought up to
# date first, the compilers installed when missing):
#
#   vantorix_VERSION_amd64.deb   x86-64, from build-release/
#   vantorix_VERSION_arm64.deb   64-bit ARM, from build-arm64/
#   vantorix_VERSION_armhf.deb   32-bit ARMv7 with hardware floating point,
#                                from build-armhf/
#
# Each holds /usr/bin/vantorix, its manual page, and the copyright and the
# Debian changelog in /usr/share/doc/vantorix/; what a package says of itself
# is in packaging/. VERSION is the program's own (project() in
# CMakeLists.txt, which --version prints), then the Debian revision.
# The packages are reproducible: every date in them is SOURCE_DATE_EPOCH,
# which is the last commit's time when it is not set (in a tree without its
# history, the newest time of the files the packages are made of).
#
#   scripts/package.sh [DIR]    the packages go to DIR (build-package/)
set -euo pipefail
source_dir=$(cd "$(dirname "$0")/.." && pwd)
out=$(realpath -m "${1:-$source_dir/build-package}")
cd "$source_dir"
umask 022

# Raised when the package changes and the program does not.
debian_revision=1

upstream_version=$(sed -n 's/^project(vantorix VERSION \([0-9][0-9.]*\)[ )].*/\1/p' CMakeLists.txt)
[ -n "$upstream_version" ] || {
  echo "package.sh: no project(vantorix VERSION ...) in CMakeLists.txt" >&2
  exit 1
}
version=$upstream_version-$debian_revision

if [ -z "${SOURCE_DATE_EPOCH:-}" ]; then
  if command -v git >/dev/null && git rev-parse --git-dir >/dev/null 2>&1; then
    SOURCE_DATE_EPOCH=$(git log -1 --format=%ct)
  else
    # A tree without its history (an unpacked archive): the newest of the
    # files the packages are made of.
    SOURCE_DATE_EPOCH=$(stat -c %Y CMakeLists.txt doc/vantorix.1.in packaging/* | sort -n | tail -1)
  fi
fi
export SOURCE_DATE_EPOCH

bash scripts/install-deps.sh package.sh cmake g++ make \
  g++-aarch64-linux-gnu=aarch64-linux-gnu-g++ g++-arm-linux-gnueabihf=arm-linux-gnueabihf-g++ \
  </dev/null

# MACHINE=BUILD_DIR=TOOLCHAIN_FILE, the machine by its Debian name.
machines=(amd64=build-release=
  arm64=build-arm64=cmake/toolchains/aarch64-linux-gnu.cmake
  armhf=build-armhf=cmake/toolchains/arm-linux-gnueabihf.cmake)

# The changelog's entry, the same for every machine.
maintainer=$(sed -n 's/^Maintainer: //p' packaging/control.in)
date=$(LC_ALL=C date -u -R -d "@$SOURCE_DATE_EPOCH")

# As many compilers at once as CMAKE_BUILD_PARALLEL_LEVEL says, or as CPUs.
jobs=${CMAKE_BUILD_PARALLEL_LEVEL:-$(nproc)}
work=$(mktemp -d "${TMPDIR:-/tmp}/vantorix-package.XXXXXX")
trap 'rm -rf "$work"' EXIT
mkdir -p "$out"

for entry in "${machines[@]}"; do
  IFS='=' read -r machine build toolchain <<<"$entry"
  echo "== package for $machine, from $build" >&2
  # The toolchain is taken when the build folder is made, and kept.
  toolchain_option=()
  [ -n "$toolchain" ] && [ ! -f "$build/CMakeCache.txt" ] && toolchain_option=(--toolchain "$toolchain")
  cmake -S . -B "$build" "${toolchain_option[@]}" -DCMAKE_BUILD_TYPE=Release -DVANTORIX_TESTS=OFF \
    >/dev/null </dev/null
  cmake --build "$build" -j "$jobs" --target vantorix </dev/null >&2

  root=$work/$machine
  doc=$root/usr/share/doc/vantorix
  install -d "$root/DEBIAN" "$root/usr/bin" "$root/usr/share/man/man1" "$doc" \
    "$root/usr/share/lintian/overrides"
  # The link already leaves out the symbols; this takes out what Debian's
  # own packaging also takes out of a program, with the build's own strip.
  strip=$(sed -n 's/^CMAKE_STRIP:FILEPATH=//p' "$build/CMakeCache.txt")
  "${strip:-strip}" --remove-section=.comment --remove-section=.note \
    -o "$root/usr/bin/vantorix" "$build/vantorix"
  chmod 0755 "$root/usr/bin/vantorix"
  gzip -9n <"$build/vantorix.1" >"$root/usr/share/man/man1/vantorix.1.gz"
  install -m 0644 packaging/copyright "$doc/copyright"
  sed -e "s|@VERSION@|$version|g" -e "s|@UPSTREAM_VERSION@|$upstream_version|g" \
    -e "s|@MAINTAINER@|$maintainer|g" -e "s|@DATE@|$date|g" packaging/changelog.in |
    gzip -9n >"$doc/changelog.Debian.gz"
  install -m 0644 packaging/lintian-overrides "$root/usr/share/lintian/overrides/vantorix"

  (cd "$root" && find usr -type f | LC_ALL=C sort | xargs md5sum) >"$root/DEBIAN/md5sums"
  # In KiB, as dpkg counts it: each file rounded up, one for each directory.
  installed_size=$(cd "$root" && find usr -printf '%y %s\n' |
    awk '{ n += ($1 == "f") ? int(($2 + 1023) / 1024) : 1 } END { print n }')
  sed -e "s|@VERSION@|$version|g" -e "s|@ARCHITECTURE@|$machine|g" \
    -e "s|@INSTALLED_SIZE@|$installed_size|g" packaging/control.in >"$root/DEBIAN/control"
  chmod 0644 "$root/DEBIAN/md5sums" "$root/DEBIAN/control"

  find "$root" -exec touch -h -d "@$SOURCE_DATE_EPOCH" {} +
  rm -f "$out"/vantorix_*_"$machine".deb
  dpkg-deb --root-owner-group -Zxz --build "$root" "$out/vantorix_${version}_$machine.deb" >&2
done
