#!/usr/bin/env bash
# The one install step of the scripts: makes sure the Debian packages a
# script needs are there, and installs the missing ones with apt-get (as
# root, or through sudo when it is there).
#
#   scripts/install-deps.sh CALLER [--build] PACKAGE[=PROBE[|PROBE...]]...
#
# --build stands for the packages the build needs, its tests included (the
# list below; the README's Build names the program's part of it, its Test the
# rest): scripts/demo.sh asks for them alone, scripts/test.sh for them and its
# test tools.
# A package counts as present when one of its probes holds: a probe starting
# with / is a path (a glob may match), any other probe a command on PATH. A
# package given without probes is probed by its own name as a command.
# CALLER names the script in the messages. Exits non-zero when something is
# missing and cannot be installed.
set -euo pipefail

caller=$1
shift

build_packages=(cmake g++ make libgtest-dev=/usr/include/gtest/gtest.h python3)
needs=()
for need in "$@"; do
  if [ "$need" = --build ]; then
    needs+=("${build_packages[@]}")
  else
    needs+=("$need")
  fi
done
set -- "${needs[@]}"

present() {
  local probes=$1 probe
  local IFS='|'
  for probe in $probes; do
    if [[ $probe == /* ]]; then
      compgen -G "$probe" >/dev/null && return 0
    else
      command -v "$probe" >/dev/null && return 0
    fi
  done
  return 1
}

missing_packages() {
  local need package probes
  for need in "$@"; do
    package=${need%%=*}
    probes=$package
    [[ $need == *=* ]] && probes=${need#*=}
    present "$probes" || echo "$package"
  done | sort -u
}

mapfile -t missing < <(missing_packages "$@")
((${#missing[@]})) || exit 0

if ! command -v apt-get >/dev/null; then
  echo "$caller: missing ${missing[*]}; install them with the system's package manager" >&2
  exit 1
fi
as_root=()
if [ "$(id -u)" -ne 0 ]; then
  if ! command -v sudo >/dev/null; then
    echo "$caller: missing ${missing[*]}; run as root or install them with apt-get" >&2
    exit 1
  fi
  as_root=(sudo)
fi
echo "$caller: installing ${missing[*]}" >&2
"${as_root[@]}" env DEBIAN_FRONTEND=noninteractive apt-get update -qq
"${as_root[@]}" env DEBIAN_FRONTEND=noninteractive \
  apt-get install -y -qq "${missing[@]}" >/dev/null

mapfile -t still_missing < <(missing_packages "$@")
if ((${#still_missing[@]})); then
  echo "$caller: ${still_missing[*]} still missing after apt-get install" >&2
  exit 1
fi
