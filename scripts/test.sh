#!/usr/bin/env bash
# Installs what the build and the tests need (on Debian, through
# scripts/install-deps.sh: as root, or with sudo), then builds and runs every
# test twice: a normal build in build/, and one with
# AddressSanitizer and UndefinedBehaviorSanitizer in build-sanitize/. In
# between, every fuzz target runs for a few seconds (scripts/fuzz.sh, which
# installs clang and libFuzzer itself). First of all, every C and C++ source
# must be in the format of .clang-format (scripts/format.sh).
set -euo pipefail
cd "$(dirname "$0")/.."

bash scripts/install-deps.sh test.sh --build faketime groff-base=groff man-db=man clang-format-19 \
  strace util-linux=unshare socat telnet tmux

jobs=$(nproc)
run_suite() {
  local dir=$1
  shift
  cmake -S . -B "$dir" "$@" >/dev/null
  cmake --build "$dir" -j "$jobs"
  ctest --test-dir "$dir" --output-on-failure -j "$jobs" --timeout 300
}

echo "== format"
bash scripts/format.sh
echo "== normal build"
run_suite build
echo "== fuzz targets, a few seconds each"
bash scripts/fuzz.sh 5
echo "== sanitizer build"
ASAN_OPTIONS=detect_leaks=1 UBSAN_OPTIONS=print_stacktrace=1 \
  run_suite build-sanitize -DVANTORIX_SANITIZE=ON
