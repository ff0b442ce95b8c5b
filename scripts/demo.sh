#!/usr/bin/env bash
# Lays out a small sample board in a fresh directory and plays one visit on it:
# the host game stand-in on node 1 with 30 minutes in ANSI mode, VANTORIX
# installed into it, and a dozen sample modules behind "More Other Places".
# Builds first when needed, installing what the build needs.
#
#   scripts/demo.sh [--no-run] [--board DIR]
#
#   --board DIR  lay it out in DIR (new or empty) and keep it there; without
#                it the board goes to a temporary directory, removed at the end
#   --no-run     lay the board out, install, and stop before the game starts
#                (needs --board: there is nothing to see in a board removed)
#
# Works on a terminal, and with keys piped in, for example
#   printf '31\nQ' | scripts/demo.sh
# (the host's third place, the first module, Enter to leave it, Q to quit).
# Piped keys are handed on one every VANTORIX_DEMO_KEY_PAUSE seconds (0.5).
set -euo pipefail

usage() {
  sed -n '2,17s/^# \{0,1\}//p' "$0" >&2
  exit 2
}

run_game=1
board=
while (($#)); do
  case $1 in
    --no-run) run_game=0 ;;
    --board)
      (($# >= 2)) || usage
      board=$2
      shift
      ;;
    -h | --help) usage ;;
    *) usage ;;
  esac
  shift
done

if ((!run_game)) && [ -z "$board" ]; then
  echo "demo: --no-run needs --board DIR, or the board would be removed at once" >&2
  exit 2
fi

source_dir=$(cd "$(dirname "$0")/.." && pwd)
build_dir=${VANTORIX_BUILD_DIR:-$source_dir/build}
programs=(vantorix hostgame dosbatch)

needs_build=0
for program in "${programs[@]}"; do
  [ -x "$build_dir/$program" ] || needs_build=1
done
if ((needs_build)); then
  # The whole project is configured, tests included and with the tests'
  # build type, so that the build directory serves scripts/test.sh as well.
  bash "$source_dir/scripts/install-deps.sh" demo.sh --build </dev/null >&2
  echo "demo: building in $build_dir" >&2
  cmake -S "$source_dir" -B "$build_dir" -DCMAKE_BUILD_TYPE=RelWithDebInfo >/dev/null </dev/null
  cmake --build "$build_dir" -j "$(nproc)" --target "${programs[@]}" </dev/null >&2
fi

keep_board=1
if [ -z "$board" ]; then
  keep_board=0
  board=$(mktemp -d "${TMPDIR:-/tmp}/vantorix-demo.XXXXXX")
  # Removed on every way out, an interrupted game included.
  trap 'rm -rf -- "$board"' EXIT
  trap 'exit 130' INT
  trap 'exit 143' TERM
  trap 'exit 129' HUP
else
  mkdir -p "$board"
  if [ -n "$(ls -A "$board")" ]; then
    echo "demo: $board is not empty" >&2
    exit 1
  fi
  board=$(cd "$board" && pwd)
fi

# Drive C: of the board is the directory itself.
export VANTORIX_DRIVE_C=$board
game=$board/LORD
menu=$board/DOORS/MENU
mkdir -p "$game/4TH" "$game/IGM" "$menu"
cp "$build_dir/hostgame" "$game/lord"
cp "$build_dir/dosbatch" "$game/dosbatch"
cp "$build_dir/vantorix" "$menu/vantorix"

# Writes its arguments as lines, each ended by CR LF, as DOS text files are.
dos_lines() {
  printf '%s\r\n' "$@"
}

# A sample module: greets the player, shows the node it was given, and waits
# for Enter before it hands back.
make_module() {
  local path=$1 title=$2
  cat >"$path" <<EOF
#!/bin/sh
# A sample module of the demonstration board.
title=$(printf '%q' "$title")
printf '\n  Welcome to %s, traveller on node %s!\n' "\$title" "\$1"
[ \$# -gt 1 ] && printf '  (and node %s again, from the second star)\n' "\$2"
printf '  You stand in %s.\n' "\$(pwd)"
printf '  Press Enter to go back... '
read -r answer || true
EOF
  chmod +x "$path"
}

# The host game's own places, before VANTORIX adds itself to the list.
make_module "$game/IGM/tavern" "the Old Tavern"
make_module "$game/IGM/fortune" "Madame Fortune's Tent"
dos_lines \
  ';Other places of the host game stand-in (pairs: command, then name)' \
  'CALL C:\LORD\IGM\TAVERN.EXE *' \
  '`2The `0Old `2Tavern' \
  'CALL C:\LORD\IGM\FORTUNE.EXE *' \
  '`5Madame `#Fortune'"'"'s `5Tent' >"$game/3RDPARTY.DAT"

echo "demo: installing VANTORIX into the board"
# Install exits 1 when it ended on a failure message or ran out of answers.
if ! (cd "$menu" && printf '%s\n%s\n' 'C:\DOORS\MENU' 'C:\LORD' | ./vantorix install); then
  echo
  echo "demo: the install did not finish" >&2
  exit 1
fi
echo

# Install left its template module list; the board's modules go after its
# comment lines, in the file of whatever case Install spelt it in.
module_list=$(find "$menu" -maxdepth 1 -iname 4thparty.dat -print -quit)
module_list=${module_list:-$menu/4THPARTY.DAT}

# A dozen modules for the second menu: script name, title, menu text.
modules=(
  garden "the Hidden Garden" '`2The `0Hidden `2Garden'
  forge "the Dwarven Forge" '`8Dwarven `7Forge'
  library "the Old Library" '`3The `!Old `3Library'
  chapel "the Quiet Chapel" '`5Quiet `#Chapel'
  market "the Night Market" '`6Night `$Market'
  arena "the Blood Arena" '`4Blood `@Arena'
  docks "the Misty Docks" '`1Misty `9Docks'
  tower "the Wizard's Tower" '`%Wizard'"'"'s `7Tower'
  caves "the Echo Caves" '`8Echo `7Caves `8(`7twice `8the node)'
  orchard "the Apple Orchard" '`2Apple `0Orchard'
  bridge "the Troll Bridge" '`3Troll `!Bridge'
  well "the Wishing Well" '`9Wishing `%Well'
)
{
  dos_lines ';-- The sample board'"'"'s modules: page one --'
  for ((i = 0; i < ${#modules[@]}; i += 3)); do
    name=${modules[i]} title=${modules[i + 1]} text=${modules[i + 2]}
    make_module "$game/4TH/$name" "$title"
    if [ "$name" = caves ]; then
      dos_lines "C:\\LORD\\4TH\\${name^^}.EXE * *"
    else
      dos_lines "C:\\LORD\\4TH\\${name^^}.EXE *"
    fi
    # A comment between a command line and its name is allowed too.
    [ "$name" = tower ] && dos_lines ';-- the last one of page one --'
    dos_lines "$text"
  done
} >>"$module_list"

# The closing lines fit 80 columns, unless the board's own path is longer.
play_again() {
  echo "To play it again:"
  printf '  export VANTORIX_DRIVE_C=%q\n' "$board"
  echo '  cd "$VANTORIX_DRIVE_C/LORD" && ./lord 1 --graphics 3 --minutes 30 --port 0'
}

echo "demo: the board is in"
echo "  $board"
cat <<'EOF'
  C:\ is that directory (VANTORIX_DRIVE_C)
  C:\LORD\        the host game stand-in (lord) and its 3RDPARTY.DAT
  C:\DOORS\MENU\  VANTORIX, its 4THPARTY.DAT and its batches
EOF
echo

# Keys piped in are shared by every program of the visit in turn: the host,
# the module menu, the module. Handed on one at a time with a pause, each
# key reaches the program that is waiting at that moment and no other.
pace_keys() {
  local key
  while IFS= read -r -n 1 -d '' key; do
    printf '%s' "$key"
    sleep "${VANTORIX_DEMO_KEY_PAUSE:-0.5}"
  done
}

if ((run_game)); then
  cd "$game"
  if [ -t 0 ]; then
    ./lord 1 --graphics 3 --minutes 30 --port 0
  else
    { LC_ALL=C pace_keys || true; } | ./lord 1 --graphics 3 --minutes 30 --port 0
  fi
  echo
fi
if ((keep_board)); then
  echo "demo: the board stays in"
  echo "  $board"
  play_again
else
  echo "demo: the board is removed again; scripts/demo.sh --board DIR keeps it"
fi
