#!/usr/bin/env bash
# Installs what the build and the tests need (on Debian, as root), then builds
# and runs every test twice: a normal build in build/, and one with
# AddressSanitizer and UndefinedBehaviorSanitizer in build-sanitize/. In
# between, every fuzz target runs for a few seconds (scripts/fuzz.sh, which
# installs clang and libFuzzer itself).
set -euo pipefail
cd "$(dirname "$0")/.."

missing=()
command -v cmake >/dev/null || missing+=(cmake)
command -v g++ >/dev/null || missing+=(g++)
command -v make >/dev/null || missing+=(make)
[ -f /usr/include/gtest/gtest.h ] || missing+=(libgtest-dev)
command -v faketime >/dev/null || missing+=(faketime)
if ((${#missing[@]})); then
  if [ "$(id -u)" -ne 0 ]; then
    echo "test.sh: missing ${missing[*]}; run as root or install them with apt-get" >&2
    exit 1
  fi
  echo "test.sh: installing ${missing[*]}"
  export DEBIAN_FRONTEND=noninteractive
  apt-get update -qq
  apt-get install -y -qq "${missing[@]}" >/dev/null
fi

jobs=$(nproc)
run_suite() {
  local dir=$1
  shift
  cmake -S . -B "$dir" "$@" >/dev/null
  cmake --build "$dir" -j "$jobs"
  ctest --test-dir "$dir" --output-on-failure -j "$jobs" --timeout 300
}

echo "== normal build"
run_suite build
echo "== fuzz targets, a few seconds each"
bash scripts/fuzz.sh 5
echo "== sanitizer build"
ASAN_OPTIONS=detect_leaks=1 UBSAN_OPTIONS=print_stacktrace=1 \
  run_suite build-sanitize -DVANTORIX_SANITIZE=ON
