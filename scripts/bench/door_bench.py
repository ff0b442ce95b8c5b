#!/usr/bin/env python3
"""Measures the door role of a built vantorix on this machine.

Lays out a sample board (drive C: in a temporary directory, 80 modules),
then runs visits with a pseudo-terminal as each node's COM1 and reports:
the time to the first prompt, the CPU and memory of one idle visit, and the
CPU of many idle visits at once. Prints figures beside their targets; never
fails on a figure.

Usage: door_bench.py PROGRAM RUSAGE_EXEC [--runs N] [--idle SECONDS] [--visits N]

RUSAGE_EXEC is the small helper (rusage_exec.cpp, built by bench.sh) that
runs the program as its own child: the peak resident memory of a process
started straight from this script would include the script's own.
"""

import argparse
import os
import select
import shutil
import statistics
import sys
import tempfile
import time
import tty

PROMPT_END = b"] :"
MODULES = 80


def crlf(lines):
    return "".join(line + "\r\n" for line in lines).encode("cp437")


def lay_out_board(root, nodes):
    """The installation as Install and the host game would leave it."""
    program_dir = os.path.join(root, "DOORS", "MENU")
    game_dir = os.path.join(root, "LORD")
    os.makedirs(program_dir)
    os.makedirs(game_dir)
    with open(os.path.join(program_dir, "vantorix.cfg"), "wb") as out:
        out.write(crlf(["C:\\DOORS\\MENU\\", "C:\\LORD\\"]))
    modules = [";-=-=-=-= VANTORIX 4TH PARTY SOFTWARE OPTION =-=-=-"]
    colours = "123456789"
    for number in range(1, MODULES + 1):
        modules.append("C:\\LORD\\IGM\\MOD%02d.EXE *" % number)
        modules.append("`%sModule `%%%d" % (colours[number % 9], number))
    with open(os.path.join(program_dir, "4thparty.dat"), "wb") as out:
        out.write(crlf(modules))
    for node in range(1, nodes + 1):
        write_drop(game_dir, node)
    return program_dir, game_dir


def write_drop(game_dir, node):
    # Graphics 3 (ANSI: the most bytes per page), plenty of minutes, COM1.
    lines = ["Bench Player", "3", "", "", "600", "", "", "", "1", "38400", "", "DIRECT",
             "", ""]
    with open(os.path.join(game_dir, "INFO.%d" % node), "wb") as out:
        out.write(crlf(lines))


class Visit:
    """One run of the program on its own pseudo-terminal as COM1."""

    def __init__(self, program, drive, program_dir, node, helper=None):
        self.master, self.slave = os.openpty()
        tty.setraw(self.slave)
        os.set_blocking(self.master, False)
        # The local keyboard: a pipe kept open with nothing typed.
        self.keys_read, self.keys = os.pipe()
        environment = dict(os.environ)
        for port in range(1, 5):
            environment.pop("VANTORIX_COM%d" % port, None)
        environment["VANTORIX_DRIVE_C"] = drive
        environment["VANTORIX_COM1"] = os.ttyname(self.slave)
        actions = [
            (os.POSIX_SPAWN_DUP2, self.keys_read, 0),
            (os.POSIX_SPAWN_OPEN, 1, os.devnull, os.O_WRONLY, 0),
            (os.POSIX_SPAWN_OPEN, 2, os.devnull, os.O_WRONLY, 0),
        ]
        argv = [program, str(node)]
        self.report = None
        if helper:
            report_read, report_write = os.pipe()
            actions.append((os.POSIX_SPAWN_DUP2, report_write, 3))
            argv = [helper] + argv
        cwd = os.getcwd()
        os.chdir(program_dir)
        try:
            self.started = time.perf_counter()
            self.spawned = os.posix_spawn(argv[0], argv, environment, file_actions=actions)
        finally:
            os.chdir(cwd)
        os.close(self.keys_read)
        self.pid = self.spawned
        if helper:
            os.close(report_write)
            self.report = os.fdopen(report_read)
            self.pid = int(self.report.readline().split()[1])
        self.received = b""
        self.rusage = None

    def wait_for_prompt(self, timeout=10.0):
        """Seconds from the start to the prompt's last byte, or None."""
        deadline = time.perf_counter() + timeout
        while PROMPT_END not in self.received:
            left = deadline - time.perf_counter()
            if left <= 0:
                return None
            ready, _, _ = select.select([self.master], [], [], left)
            if ready:
                try:
                    self.received += os.read(self.master, 65536)
                except BlockingIOError:
                    pass
        return time.perf_counter() - self.started

    def quit(self):
        """Ends the visit with Q; gives (peak resident kB, CPU seconds)."""
        os.write(self.master, b"Q")
        _, _, usage = os.wait4(self.spawned, 0)
        self.ended = time.perf_counter()
        for fd in (self.master, self.slave, self.keys):
            os.close(fd)
        if self.report:
            fields = self.report.readline().split()
            self.report.close()
            return int(fields[1]), (int(fields[2]) + int(fields[3])) / 1e6
        return usage.ru_maxrss, usage.ru_utime + usage.ru_stime

    def kill(self):
        for pid in (self.pid, self.spawned):
            try:
                os.kill(pid, 9)
            except ProcessLookupError:
                pass
        try:
            os.wait4(self.spawned, 0)
        except ChildProcessError:
            pass


def cpu_seconds(pid):
    """CPU time a running process has used so far (nanosecond clock if any)."""
    try:
        with open("/proc/%d/schedstat" % pid) as stat:
            return int(stat.read().split()[0]) / 1e9
    except OSError:
        with open("/proc/%d/stat" % pid) as stat:
            fields = stat.read().rsplit(")", 1)[1].split()
        return (int(fields[11]) + int(fields[12])) / os.sysconf("SC_CLK_TCK")


def high_water_kb(pid):
    """The peak resident memory of a running process's own address space."""
    with open("/proc/%d/status" % pid) as status:
        for entry in status:
            if entry.startswith("VmHWM:"):
                return int(entry.split()[1])
    return 0


def line(label, figure, target):
    print("  %-46s %-22s target %s" % (label, figure, target))


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("program")
    parser.add_argument("helper")
    parser.add_argument("--runs", type=int, default=50)
    parser.add_argument("--idle", type=float, default=10.0)
    parser.add_argument("--visits", type=int, default=100)
    options = parser.parse_args()
    program = os.path.abspath(options.program)
    helper = os.path.abspath(options.helper)

    root = tempfile.mkdtemp(prefix="vantorix-bench-")
    visits = []
    try:
        drive = root
        program_dir, _ = lay_out_board(drive, max(options.visits, 1))
        print("vantorix door benchmark: %s" % program)
        print("  board: %s (%d modules, ANSI mode, pseudo-terminal as COM1)" % (root, MODULES))
        print("  %d CPUs, load average %.2f" % (os.cpu_count(), os.getloadavg()[0]))
        print()

        # 1. Time to the first prompt.
        times = []
        for _ in range(options.runs):
            visit = Visit(program, drive, program_dir, 1)
            visits.append(visit)
            elapsed = visit.wait_for_prompt()
            if elapsed is None:
                print("  no prompt within 10 s; received %r" % visit.received[-200:])
                return
            visit.quit()
            visits.remove(visit)
            times.append(elapsed * 1000)
        times.sort()
        line("first prompt, median of %d runs" % options.runs,
             "%.2f ms" % statistics.median(times), "< 5 ms")
        print("    (min %.2f ms, max %.2f ms)" % (times[0], times[-1]))

        # 2. One visit waiting at the prompt.
        visit = Visit(program, drive, program_dir, 1, helper)
        visits.append(visit)
        visit.wait_for_prompt()
        idle_start = time.perf_counter()
        cpu_start = cpu_seconds(visit.pid)
        time.sleep(options.idle)
        idle_cpu = cpu_seconds(visit.pid) - cpu_start
        idle_wall = time.perf_counter() - idle_start
        high_water = high_water_kb(visit.pid)
        max_rss, whole_cpu = visit.quit()
        visits.remove(visit)
        whole_wall = visit.ended - visit.started
        line("idle visit, CPU while waiting %.0f s" % options.idle,
             "%.4f%% of a core" % (100 * idle_cpu / idle_wall), "< 0.1%")
        print("    (whole visit: %.1f ms CPU in %.1f s, %.4f%%)" %
              (whole_cpu * 1000, whole_wall, 100 * whole_cpu / whole_wall))
        line("idle visit, peak resident memory (ru_maxrss)",
             "%.2f MB (%d kB)" % (max_rss / 1024, max_rss), "< 4 MB")
        print("    (VmHWM at the prompt %d kB)" % high_water)

        # 3. Many visits on their own nodes, all waiting at once.
        for node in range(1, options.visits + 1):
            visits.append(Visit(program, drive, program_dir, node, helper))
        missing = [v for v in visits if v.wait_for_prompt() is None]
        if missing:
            print("  %d visits showed no prompt" % len(missing))
            return
        many_start = time.perf_counter()
        cpu_start = sum(cpu_seconds(v.pid) for v in visits)
        time.sleep(options.idle)
        many_cpu = sum(cpu_seconds(v.pid) for v in visits) - cpu_start
        many_wall = time.perf_counter() - many_start
        peak = 0
        for visit in list(visits):
            peak = max(peak, visit.quit()[0])
            visits.remove(visit)
        line("%d idle visits at once, CPU over %.0f s" % (options.visits, options.idle),
             "%.4f%% of a core" % (100 * many_cpu / many_wall), "< 1%")
        print("    (largest peak resident memory among them %.2f MB)" % (peak / 1024))
    finally:
        for visit in visits:
            visit.kill()
        shutil.rmtree(root, ignore_errors=True)


if __name__ == "__main__":
    sys.exit(main())
