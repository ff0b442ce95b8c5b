#!/usr/bin/env bash
# Formats the manual page with every warning turned on and fails on any
# warning, with groff (groff-base) and with man (man-db). A missing tool
# fails the test and names the package, so that no half of it is passed
# over unseen (scripts/test.sh installs both).
#
#   tests/man_page_test.sh PAGE
set -euo pipefail
page=$1
[ -f "$page" ] || { echo "man page test: no $page" >&2; exit 1; }

for tool in groff:groff-base man:man-db; do
  command -v "${tool%%:*}" >/dev/null || {
    echo "man page test: ${tool%%:*} is not installed (Debian package ${tool#*:})" >&2
    exit 1
  }
done

warnings=$(LC_ALL=C.UTF-8 groff -z -ww -man -Tutf8 "$page" 2>&1)
if [ -n "$warnings" ]; then
  printf 'groff warns about %s:\n%s\n' "$page" "$warnings" >&2
  exit 1
fi
warnings=$(LC_ALL=C.UTF-8 MANWIDTH=80 man --warnings -l "$page" 2>&1 >/dev/null)
if [ -n "$warnings" ]; then
  printf 'man warns about %s:\n%s\n' "$page" "$warnings" >&2
  exit 1
fi

# The sections a reader looks for.
for section in NAME SYNOPSIS DESCRIPTION COMMANDS ENVIRONMENT FILES "EXIT STATUS" \
  EXAMPLES "SEE ALSO"; do
  grep -qx "\.SH \"\{0,1\}$section\"\{0,1\}" "$page" || {
    echo "man page test: $page has no section $section" >&2
    exit 1
  }
done
