#!/usr/bin/env bash
# Measures the door role beside a floor: builds a Release binary in
# build-release/ and the floor program (scripts/bench/floor.c: only what any
# door must do to show its first page) linked statically and dynamically,
# lays out a sample board with 80 modules for each, and measures all three in
# the same run with the same harness: the time to the first prompt on a
# pseudo-terminal used as COM1, the write calls of the first page, the size of
# the program file, the private memory and Pss of visits waiting at the first
# page (smaps_rollup), the peak memory, CPU and wake-ups of a visit waiting at
# the prompt, the CPU of 100 and of 1000 visits waiting at once (run times of
# schedstat), and the peak memory of a visit whose player floods the line and
# never reads. Prints each figure beside the floor's, their ratio and the
# target; a figure off target fails nothing.
#
# Options are passed to the measuring script: --runs N (first-prompt runs,
# default 50), --idle SECONDS (each idle window, default 60), --visits N
# (default 100), --many N (the large case, default 1000; 0 skips it),
# --flood SECONDS (each flooded visit, default 10; 0 skips it), --memory N
# (visits whose memory is read, default 20; 0 skips it), --memory-only (the
# program file and the waiting visits' memory alone, by kind of mapping).
# Takes about five minutes with the defaults. It installs what is missing
# (scripts/install-deps.sh: as root, or with sudo) and, as root, may raise
# the pseudo-terminal limit for the run.
set -euo pipefail
cd "$(dirname "$0")/.."

# What the build and the floor need, through the one install step of the
# scripts. strace only counts the first page's writes: without it the rest
# is still measured.
bash scripts/install-deps.sh bench.sh cmake g++ make python3
bash scripts/install-deps.sh bench.sh strace ||
  echo "bench.sh: going on without strace, the first page's writes not counted" >&2

echo "== Release build in build-release/"
log=build-release/bench-build.log
mkdir -p build-release/bench
if ! { cmake -S . -B build-release -DCMAKE_BUILD_TYPE=Release -DVANTORIX_TESTS=OFF &&
       cmake --build build-release -j 4 --target vantorix; } >"$log" 2>&1; then
  cat "$log" >&2
  exit 1
fi
bench=build-release/bench
# The helper that runs each measured visit as its own child (see its header).
"${CXX:-c++}" -std=c++20 -O2 -Wall -Wextra -o "$bench/rusage_exec" scripts/bench/rusage_exec.cpp
floor_flags=(-std=c11 -D_DEFAULT_SOURCE -O2 -Wall -Wextra -Wpedantic)
"${CC:-cc}" "${floor_flags[@]}" -static -o "$bench/floor-static" scripts/bench/floor.c
"${CC:-cc}" "${floor_flags[@]}" -o "$bench/floor-dynamic" scripts/bench/floor.c
linkage=dynamic
# ldd fails on a static program, and says so of a static PIE.
if ! ldd build-release/vantorix >/dev/null 2>&1 ||
   ldd build-release/vantorix 2>&1 | grep -q 'statically linked'; then
  linkage=static
fi
echo "   vantorix $(stat -c %s build-release/vantorix) bytes, linked $linkage;" \
     "floor $(stat -c %s "$bench/floor-static") bytes static," \
     "$(stat -c %s "$bench/floor-dynamic") dynamic; $(date -u '+%Y-%m-%d %H:%M UTC')"
echo

exec python3 scripts/bench/door_bench.py build-release/vantorix "$bench/floor-static" \
  "$bench/floor-dynamic" "$bench/rusage_exec" "$@"
