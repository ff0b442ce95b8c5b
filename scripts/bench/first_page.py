#!/usr/bin/env python3
"""What one visit does up to its first page, counted exactly.

    python3 scripts/bench/first_page.py [callgrind|strace|both]   (default both)

Builds the static Release program in build-release/ (as scripts/bench.sh
does) and an unstripped twin of it, build-release/vantorix-sym, lays out the
benchmark's board (80 modules, ANSI, a pseudo-terminal as COM1) and runs one
visit of the twin:

- under valgrind's callgrind, the instructions the program runs up to the
  first page: everything before the signal handlers the visit puts off until
  its first page is on the line (the profile stays in
  build-release/first_page.callgrind, for callgrind_annotate --inclusive=yes);
- under strace, the system calls before the first write to the line (the
  trace stays in build-release/first_page.strace).

Neither count moves with the machine's load, where the time to the first
prompt does. Needs valgrind and strace (apt-get install valgrind strace).
"""
import glob
import os
import re
import shutil
import subprocess
import sys
import tempfile
import time

ROOT = os.path.abspath(os.path.join(os.path.dirname(__file__), "..", ".."))
BUILD = os.path.join(ROOT, "build-release")
sys.path.insert(0, os.path.join(ROOT, "scripts", "bench"))
import door_bench  # noqa: E402  (the benchmark's board and visits)

# The first thing a visit does once its first page is on the line.
AFTER_FIRST_PAGE = "vantorix::install_held_signal_handlers*"


def tool(name):
    path = shutil.which(name)
    if path is None:
        sys.exit("first_page.py: %s is needed (apt-get install %s)" % (name, name))
    return path


def build():
    subprocess.run(["cmake", "-S", ROOT, "-B", BUILD, "-DCMAKE_BUILD_TYPE=Release",
                    "-DVANTORIX_TESTS=OFF"], check=True, stdout=subprocess.DEVNULL)
    subprocess.run(["cmake", "--build", BUILD, "-j", "4", "--target", "vantorix"], check=True,
                   stdout=subprocess.DEVNULL)
    # The same link, without stripping, so that the tools can name functions.
    with open(os.path.join(BUILD, "CMakeFiles", "vantorix.dir", "link.txt")) as link_file:
        link = link_file.read().strip()
    link = re.sub(r" -s( |$)", " ", link).replace("-o vantorix", "-o vantorix-sym")
    subprocess.run(link, shell=True, cwd=BUILD, check=True)
    print("program file (stripped): %d bytes" % os.path.getsize(os.path.join(BUILD, "vantorix")))


def instructions(program):
    out = os.path.join(BUILD, "first_page.callgrind")
    for old in glob.glob(out + "*"):
        os.remove(old)
    visit = door_bench.Visit(program, 1, [tool("valgrind"), "-q", "--tool=callgrind",
                                          "--callgrind-out-file=" + out,
                                          "--dump-before=" + AFTER_FIRST_PAGE])
    visit.wait_for_prompt(60)
    time.sleep(0.5)
    visit.send_quit()
    time.sleep(3)
    visit.kill()
    first = out + ".1"
    with open(first) as profile:
        total = next(line for line in profile if line.startswith("totals:")).split()[1]
    os.replace(first, out)
    for rest in glob.glob(out + ".*"):
        os.remove(rest)
    print("instructions to the first page: %s (profile in %s)" % (total, out))


def system_calls(program):
    trace = os.path.join(BUILD, "first_page.strace")
    visit = door_bench.Visit(program, 1, [tool("strace"), "-o", trace])
    visit.wait_for_prompt(30)
    time.sleep(0.3)
    visit.send_quit()
    time.sleep(1)
    visit.kill()
    with open(trace) as trace_file:
        lines = trace_file.read().splitlines()
    count = 0
    line_descriptor = None
    opened = re.compile(r'openat\(AT_FDCWD, "%s".* = (\d+)' % re.escape(visit.line_name))
    for line in lines:
        found = opened.match(line)
        if found:
            line_descriptor = found.group(1)
        if line_descriptor and line.startswith("write(%s," % line_descriptor):
            break
        count += 1
    print("system calls before the first page's write: %d (trace in %s)" % (count, trace))


def main():
    mode = sys.argv[1] if len(sys.argv) > 1 else "both"
    if mode not in ("callgrind", "strace", "both"):
        print(__doc__.strip().splitlines()[2], file=sys.stderr)
        return 2
    build()
    program = door_bench.Program("vantorix", os.path.join(BUILD, "vantorix-sym"),
                                 tempfile.mkdtemp(prefix="vantorix-first-page-"), 1)
    if mode in ("callgrind", "both"):
        instructions(program)
    if mode in ("strace", "both"):
        system_calls(program)
    return 0


if __name__ == "__main__":
    sys.exit(main())
