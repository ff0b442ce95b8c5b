#!/usr/bin/env bash
# Keeps the C and C++ sources in the one format of .clang-format.
#
#   scripts/format.sh          fails, naming each file, where a source drifts
#   scripts/format.sh --fix    formats every source in place
set -euo pipefail
cd "$(dirname "$0")/.."

bash scripts/install-deps.sh format.sh clang-format

mapfile -t sources < <(find src tools tests scripts -type f \
  \( -name '*.cpp' -o -name '*.h' -o -name '*.c' \) \
  -not -path 'tests/fuzz/corpus/*' -not -path 'tests/fuzz/regressions/*' | sort)

if [ "${1:-}" = "--fix" ]; then
  clang-format -i "${sources[@]}"
  exit 0
fi
if ! clang-format --dry-run -Werror "${sources[@]}"; then
  echo "format.sh: the files above drift from .clang-format; scripts/format.sh --fix formats them" >&2
  exit 1
fi
echo "format.sh: ${#sources[@]} sources as .clang-format has them"
