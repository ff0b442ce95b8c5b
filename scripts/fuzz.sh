#!/usr/bin/env bash
# Builds the libFuzzer targets (clang, AddressSanitizer + UndefinedBehaviorSanitizer)
# in build-fuzz/ and runs them: first every kept regression input of a target,
# then the fuzzer itself for SECONDS on a scratch copy of its seed corpus, so
# the seeds kept in git are never flooded with the fuzzer's finds.
#
#   scripts/fuzz.sh [SECONDS] [TARGET...]      (default 60 seconds, every target)
#
# Needs clang and the libclang-rt-N-dev of its version N (which holds
# libFuzzer); missing ones are installed by scripts/install-deps.sh.
# Exits non-zero when a target crashes or breaks one of its properties; the
# input that did it is left in build-fuzz/findings/<target>/.
set -euo pipefail
cd "$(dirname "$0")/.."
root=$(pwd)

seconds=${1:-60}
if [ $# -gt 0 ]; then shift; fi
if ! [[ $seconds =~ ^[0-9]+$ ]]; then
  echo "usage: scripts/fuzz.sh [SECONDS] [TARGET...]" >&2
  exit 2
fi

bash scripts/install-deps.sh fuzz.sh clang clang=clang++ cmake make
# libFuzzer comes in the runtime package of the clang that is there: 14 on
# Debian 12, 19 on Debian 13.
major=$(clang -dumpversion | cut -d. -f1)
bash scripts/install-deps.sh fuzz.sh \
  "libclang-rt-$major-dev=/usr/lib/llvm-$major/lib/clang/*/lib/linux/libclang_rt.fuzzer-x86_64.a|/usr/lib/llvm-$major/lib/clang/*/lib/*/libclang_rt.fuzzer.a"

build=$root/build-fuzz
# Configured each time: a target added since the last run is known only to
# a fresh configuration, and building it by name comes before any re-check.
CC=clang CXX=clang++ cmake -S "$root" -B "$build" -DVANTORIX_FUZZ=ON -DVANTORIX_TESTS=OFF \
  -DCMAKE_BUILD_TYPE=RelWithDebInfo >/dev/null

targets=("$@")
if ((${#targets[@]} == 0)); then
  for source in "$root"/tests/fuzz/*_fuzz.cpp; do
    targets+=("$(basename "$source" .cpp)")
  done
fi
for target in "${targets[@]}"; do
  if [ ! -f "$root/tests/fuzz/$target.cpp" ]; then
    echo "fuzz.sh: no target $target (tests/fuzz/$target.cpp)" >&2
    exit 2
  fi
done

jobs=$(nproc)
((jobs > 4)) && jobs=4
cmake --build "$build" -j "$jobs" --target "${targets[@]}" >/dev/null

export ASAN_OPTIONS=${ASAN_OPTIONS:-detect_leaks=1:abort_on_error=1}
export UBSAN_OPTIONS=${UBSAN_OPTIONS:-print_stacktrace=1:halt_on_error=1}

failed=()
for target in "${targets[@]}"; do
  program=$build/$target
  regressions=$root/tests/fuzz/regressions/$target
  seeds=$root/tests/fuzz/corpus/$target
  findings=$build/findings/$target
  scratch=$build/scratch/$target
  mkdir -p "$findings"
  rm -rf "$scratch"
  mkdir -p "$scratch"

  if compgen -G "$regressions/*" >/dev/null; then
    echo "== $target: regression inputs"
    broken=0
    for input in "$regressions"/*; do
      if ! "$program" -runs=1 "$input" >"$findings/regression.log" 2>&1; then
        echo "fuzz.sh: $target fails on ${input#"$root"/}:" >&2
        grep -E 'broken property|runtime error|ERROR: AddressSanitizer|unexpected exception' \
          "$findings/regression.log" | head -n 3 | sed 's/^/   /' >&2
        broken=1
      fi
    done
    if ((broken)); then
      failed+=("$target")
      continue
    fi
  fi

  if compgen -G "$seeds/*" >/dev/null; then cp "$seeds"/* "$scratch"/; fi
  echo "== $target: ${seconds}s"
  if ! "$program" -max_total_time="$seconds" -timeout=10 -rss_limit_mb=2048 -print_final_stats=1 \
      -artifact_prefix="$findings/" "$scratch" >"$findings/fuzz.log" 2>&1; then
    echo "fuzz.sh: $target found a fault; the input is in ${findings#"$root"/}/" >&2
    grep -E 'broken property|runtime error|ERROR: |unexpected exception|Test unit written' \
      "$findings/fuzz.log" | head -n 5 | sed 's/^/   /' >&2
    failed+=("$target")
    continue
  fi
  grep -E '^stat::number_of_executed_units' "$findings/fuzz.log" | sed "s/^/   /" || true
done

if ((${#failed[@]})); then
  echo "fuzz.sh: ${#failed[@]} of ${#targets[@]} targets failed: ${failed[*]}" >&2
  exit 1
fi
echo "fuzz.sh: ${#targets[@]} targets ran ${seconds}s each without a finding"
