#!/usr/bin/env bash
# A program built for a board is one self-contained file for its machine: an
# ELF file of that machine that names no dynamic loader, so that it needs no
# C or C++ runtime on the board.
#
#   tests/static_program_test.sh READELF PROGRAM MACHINE
#
# MACHINE is the name the program's --version gives (arm64, armhf, amd64).
set -euo pipefail

readelf=$1 program=$2 machine=$3
fail() {
  echo "static program test: $program: $*" >&2
  exit 1
}

[ -f "$program" ] || fail "not built"
header=$("$readelf" -h "$program") || fail "not an ELF file"
case $machine in
  arm64) wanted='AArch64' ;;
  armhf) wanted='ARM' ;;
  amd64) wanted='Advanced Micro Devices X86-64' ;;
  *) fail "no ELF machine known for $machine" ;;
esac
grep -Eq "^ *Machine: +$wanted\$" <<<"$header" || fail "not built for $machine: $header"
if [ "$machine" = armhf ]; then
  grep -Eq '^ *Flags: .*hard-float ABI' <<<"$header" || fail "not built for hardware floating point"
fi
if "$readelf" -l "$program" | grep -q 'INTERP'; then
  fail "names a dynamic loader: $("$readelf" -l "$program" | grep -A1 INTERP)"
fi
