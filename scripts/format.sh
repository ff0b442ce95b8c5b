#!/usr/bin/env bash
# Keeps the C and C++ sources in the one format of .clang-format, as
# clang-format 19 lays it out: the Debian package clang-format-19, in both
# Debian 12 and Debian 13 (installed when missing). Formatters of other
# versions lay out a few constructs otherwise, so the check names its own.
#
#   scripts/format.sh          fails, naming each file, where a source drifts
#   scripts/format.sh --fix    formats every source in place
set -euo pipefail
cd "$(dirname "$0")/.."

formatter=clang-format-19
bash scripts/install-deps.sh format.sh "$formatter"

mapfile -t sources < <(find src tools tests scripts -type f \
  \( -name '*.cpp' -o -name '*.h' -o -name '*.c' \) \
  -not -path 'tests/fuzz/corpus/*' -not -path 'tests/fuzz/regressions/*' | sort)

if [ "${1:-}" = "--fix" ]; then
  "$formatter" -i "${sources[@]}"
  exit 0
fi
if ! "$formatter" --dry-run -Werror "${sources[@]}"; then
  echo "format.sh: the files above drift from .clang-format ($formatter); scripts/format.sh --fix formats them" >&2
  exit 1
fi
echo "format.sh: ${#sources[@]} sources as .clang-format has them ($formatter)"
