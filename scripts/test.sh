#!/usr/bin/env bash
# Installs what the build and the tests need (on Debian, through
# scripts/install-deps.sh: as root, or with sudo), then builds and runs every
# test twice: a normal build in build/, and one with
# AddressSanitizer and UndefinedBehaviorSanitizer in build-sanitize/. Before
# the normal build it builds the static program for arm64 and armhf boards
# (build-arm64/, build-armhf/), whose end-to-end tests the normal build runs
# under qemu; then the Debian package of the static program for each of the
# three machines (scripts/package.sh, in build-package/), and checks them
# (tests/package_test.sh). In between, every fuzz target runs for a few seconds
# (scripts/fuzz.sh, which installs clang and libFuzzer itself). First of all, every C and C++ source
# must be in the format of .clang-format (scripts/format.sh).
set -euo pipefail
cd "$(dirname "$0")/.."

bash scripts/install-deps.sh test.sh --build faketime groff-base=groff man-db=man clang-format-19 \
  strace util-linux=unshare socat telnet tmux \
  g++-aarch64-linux-gnu=aarch64-linux-gnu-g++ g++-arm-linux-gnueabihf=arm-linux-gnueabihf-g++ \
  qemu-user-static=qemu-aarch64-static lintian

jobs=$(nproc)
# The tests' builds name their type: a build that names none is the board's
# static Release program, while these keep the dynamic program with its
# debugging symbols that the tests have run all along.
run_suite() {
  local dir=$1
  shift
  cmake -S . -B "$dir" -DCMAKE_BUILD_TYPE=RelWithDebInfo "$@" >/dev/null
  cmake --build "$dir" -j "$jobs"
  ctest --test-dir "$dir" --output-on-failure -j "$jobs" --timeout 300
}

echo "== format"
bash scripts/format.sh
# The static Release program for each ARM board, built with its toolchain
# file as the README gives it; the normal build runs its end-to-end tests
# under the machine's emulator, named MACHINE-under-EMULATOR.<test>.
emulated=()
for cross in arm64=aarch64-linux-gnu=qemu-aarch64-static armhf=arm-linux-gnueabihf=qemu-arm-static; do
  IFS='=' read -r machine triple emulator <<<"$cross"
  echo "== cross build for $machine"
  # The toolchain is taken when the build folder is made, and kept.
  toolchain=()
  [ -f "build-$machine/CMakeCache.txt" ] || toolchain=(--toolchain "cmake/toolchains/$triple.cmake")
  cmake -S . -B "build-$machine" "${toolchain[@]}" -DCMAKE_BUILD_TYPE=Release -DVANTORIX_TESTS=OFF \
    >/dev/null
  cmake --build "build-$machine" -j "$jobs" --target vantorix
  emulated+=("$machine=$emulator=$PWD/build-$machine/vantorix")
done
echo "== Debian packages of the static programs"
bash scripts/package.sh
bash tests/package_test.sh build-package
echo "== normal build, with the cross builds' end-to-end tests under emulation"
run_suite build "-DVANTORIX_EMULATED=$(IFS=';' && echo "${emulated[*]}")"
echo "== fuzz targets, a few seconds each"
bash scripts/fuzz.sh 5
echo "== sanitizer build"
ASAN_OPTIONS=detect_leaks=1 UBSAN_OPTIONS=print_stacktrace=1 \
  run_suite build-sanitize -DVANTORIX_SANITIZE=ON
