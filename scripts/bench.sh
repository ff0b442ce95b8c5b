#!/usr/bin/env bash
# Measures the door role: builds a Release binary in build-release/, lays out
# a sample board with 80 modules, and prints the time to the first prompt on
# a pseudo-terminal used as COM1, the CPU and peak memory of a visit waiting
# at the prompt, and the CPU of 100 visits waiting at once. Prints figures
# beside their targets; a figure off target fails nothing.
#
# Options are passed to the measuring script: --runs N (first-prompt runs,
# default 50), --idle SECONDS (default 10), --visits N (default 100).
set -euo pipefail
cd "$(dirname "$0")/.."

command -v python3 >/dev/null || { echo "bench.sh: python3 is needed" >&2; exit 1; }

echo "== Release build in build-release/"
log=build-release/bench-build.log
mkdir -p build-release/bench
if ! { cmake -S . -B build-release -DCMAKE_BUILD_TYPE=Release -DVANTORIX_TESTS=OFF &&
       cmake --build build-release -j 4 --target vantorix; } >"$log" 2>&1; then
  cat "$log" >&2
  exit 1
fi
# The helper that runs each measured visit as its own child (see its header).
"${CXX:-c++}" -std=c++20 -O2 -Wall -Wextra -o build-release/bench/rusage_exec \
  scripts/bench/rusage_exec.cpp
echo "   $(stat -c %s build-release/vantorix) bytes; $(date -u '+%Y-%m-%d %H:%M UTC')"
echo

exec python3 scripts/bench/door_bench.py build-release/vantorix build-release/bench/rusage_exec "$@"
