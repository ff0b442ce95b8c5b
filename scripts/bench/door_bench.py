#!/usr/bin/env python3
"""Measures the door role of a built vantorix beside a floor program.

Lays out a sample board for each program measured (drive C: in a temporary
directory, 80 modules), runs visits with a pseudo-terminal as each node's
COM1, and prints for vantorix, the floor linked statically and the floor
linked dynamically (floor.c: only what any door must do to show its first
page) side by side:

- the time from the start to the last byte of the first prompt;
- the number of write calls that put the first page on the line (strace);
- the size of the program file;
- the memory a waiting visit costs the host: the private pages
  (Private_Clean + Private_Dirty) and the proportional set size (Pss) from
  /proc/PID/smaps_rollup, the mean over visits on as many nodes, all at the
  first page at once, each on its own pseudo-terminal, and the private pages
  by the kind of mapping that holds them (heap, stack, bss, ...) from
  /proc/PID/smaps;
- one visit waiting at the prompt: its peak resident memory, its CPU and its
  wake-ups per minute (the run time in nanoseconds and the run count of
  /proc/PID/schedstat);
- the total CPU of many visits waiting at once, each on its own node and its
  own pseudo-terminal, from the same run times;
- one visit whose player floods the line with bytes that are no key and never
  reads, without a handshake and with XON/XOFF: its peak resident memory, the
  bytes the line took in, and how soon it ends once the player hangs up.

Every idle window lasts a full minute by default, so that it holds exactly
one turn of the shown minute: a program that wakes only when the minute
turns is then neither flattered nor punished by where the window falls.
Figures are printed beside their targets; no figure fails anything.

Usage: door_bench.py PROGRAM FLOOR_STATIC FLOOR_DYNAMIC RUSAGE_EXEC
       [--runs N] [--idle SECONDS] [--visits N] [--many N] [--flood SECONDS]
       [--memory N] [--memory-only]

--memory-only measures the program files and the waiting visits' memory
alone, in well under a minute.

RUSAGE_EXEC is the small helper (rusage_exec.cpp, built by bench.sh) that
runs a program as its own child: the peak resident memory of a process
started straight from this script would include the script's own.
"""

import argparse
import os
import re
import resource
import select
import shutil
import statistics
import sys
import tempfile
import time
import tty

PROMPT_END = b"] :"
MODULES = 80
PTY_SETTINGS = "/proc/sys/kernel/pty/"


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
    return program_dir


def write_drop(game_dir, node):
    # Graphics 3 (ANSI: the most bytes per page), plenty of minutes, COM1.
    lines = ["Bench Player", "3", "", "", "600", "", "", "", "1", "38400", "", "DIRECT",
             "", ""]
    with open(os.path.join(game_dir, "INFO.%d" % node), "wb") as out:
        out.write(crlf(lines))


def write_node_settings(program_dir, node, handshake):
    # IRQ, word length, parity, stop bits, handshake.
    with open(os.path.join(program_dir, "vantorix.%03d" % node), "wb") as out:
        out.write(crlf(["0", "8", "0", "1", str(handshake)]))


class Program:
    """One program measured, with a board of its own."""

    def __init__(self, label, path, root, nodes):
        self.label = label
        self.path = path
        self.drive = os.path.join(root, re.sub(r"\W", "-", label))
        self.program_dir = lay_out_board(self.drive, nodes)


class Visit:
    """One run of a program on its own pseudo-terminal as COM1.

    wrapper: argv put before the program's own (the rusage helper, strace);
    report: whether the wrapper is the rusage helper and reports on fd 3."""

    def __init__(self, program, node, wrapper=(), report=False):
        self.master, self.slave = os.openpty()
        try:
            tty.setraw(self.slave)
            os.set_blocking(self.master, False)
            # The local keyboard: a pipe kept open with nothing typed.
            self.keys_read, self.keys = os.pipe()
        except OSError:
            os.close(self.master)
            os.close(self.slave)
            raise
        self.line_name = os.ttyname(self.slave)
        environment = dict(os.environ)
        for port in range(1, 5):
            environment.pop("VANTORIX_COM%d" % port, None)
        environment["VANTORIX_DRIVE_C"] = program.drive
        environment["VANTORIX_COM1"] = self.line_name
        actions = [
            (os.POSIX_SPAWN_DUP2, self.keys_read, 0),
            (os.POSIX_SPAWN_OPEN, 1, os.devnull, os.O_WRONLY, 0),
            (os.POSIX_SPAWN_OPEN, 2, os.devnull, os.O_WRONLY, 0),
        ]
        argv = list(wrapper) + [program.path, str(node)]
        self.report = None
        if report:
            report_read, report_write = os.pipe()
            actions.append((os.POSIX_SPAWN_DUP2, report_write, 3))
        cwd = os.getcwd()
        os.chdir(program.program_dir)
        try:
            self.started = time.perf_counter()
            self.spawned = os.posix_spawn(argv[0], argv, environment, file_actions=actions)
        finally:
            os.chdir(cwd)
        os.close(self.keys_read)
        self.pid = self.spawned
        if report:
            os.close(report_write)
            self.report = os.fdopen(report_read)
            self.pid = int(self.report.readline().split()[1])
        self.received = b""
        self.prompt_at = None
        self.ended = None

    def wait_for_prompt(self, timeout=10.0):
        """Seconds from the start to the prompt's last byte, or None."""
        deadline = time.perf_counter() + timeout
        waiter = poll_for(self.master)
        while PROMPT_END not in self.received:
            left = deadline - time.perf_counter()
            if left <= 0:
                return None
            if waiter.poll(left * 1000):
                try:
                    chunk = os.read(self.master, 65536)
                except BlockingIOError:
                    continue
                except OSError:  # the program ended and the line hung up
                    return None
                self.received += chunk
        self.prompt_at = time.perf_counter() - self.started
        return self.prompt_at

    def quit(self):
        """Ends the visit with Q; gives (peak resident kB, CPU seconds)."""
        self.send_quit()
        return self.finish()

    def send_quit(self):
        os.write(self.master, b"Q")

    def finish(self):
        """Waits for the end of a visit told to quit; as quit."""
        _, _, usage = os.wait4(self.spawned, 0)
        self.ended = time.perf_counter()
        self.close()
        if self.report:
            fields = self.report.readline().split()
            self.report.close()
            self.report = None
            return int(fields[1]), (int(fields[2]) + int(fields[3])) / 1e6
        return usage.ru_maxrss, usage.ru_utime + usage.ru_stime

    def close(self):
        for fd in (self.master, self.slave, self.keys):
            try:
                os.close(fd)
            except OSError:
                pass
        self.master = self.slave = self.keys = -1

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
        self.close()
        if self.report:
            self.report.close()


def poll_for(fd):
    # poll, not select: select cannot take descriptors past 1024.
    waiter = select.poll()
    waiter.register(fd, select.POLLIN)
    return waiter


def private_and_pss_kb(pid):
    """(Private_Clean + Private_Dirty, Pss) in kB of a running process, from
    /proc/PID/smaps_rollup."""
    fields = {}
    with open("/proc/%d/smaps_rollup" % pid) as rollup:
        for line in rollup:
            parts = line.split()
            if len(parts) >= 2 and parts[0].endswith(":") and parts[1].isdigit():
                fields[parts[0][:-1]] = int(parts[1])
    return fields["Private_Clean"] + fields["Private_Dirty"], fields["Pss"]


# The kinds of mapping the private pages are told by, in the order shown.
MAPPING_KINDS = ("heap", "stack", "bss", "data", "relro", "other")


def private_by_mapping_kb(pid):
    """Private_Clean + Private_Dirty in kB of a running process by the kind
    of mapping that holds them, from /proc/PID/smaps: the heap, the stack,
    the zero-filled data past the program file's (bss and the like), the
    program file's writable data, its read-only mappings written at the
    start (relocations), and the rest."""
    kinds = dict.fromkeys(MAPPING_KINDS, 0)
    kind = "other"
    with open("/proc/%d/smaps" % pid) as smaps:
        for line in smaps:
            parts = line.split()
            if not parts[0].endswith(":"):  # a mapping's first line
                perms = parts[1]
                name = parts[5] if len(parts) > 5 else ""
                if name == "[heap]":
                    kind = "heap"
                elif name == "[stack]":
                    kind = "stack"
                elif not name:
                    kind = "bss" if perms.startswith("rw") else "other"
                elif not name.startswith("["):
                    kind = {"rw-p": "data", "r--p": "relro"}.get(perms, "other")
                else:
                    kind = "other"
            elif parts[0] in ("Private_Clean:", "Private_Dirty:"):
                kinds[kind] += int(parts[1])
    return kinds


def waiting_memory(program, count):
    """Mean (private kB, Pss kB, private kB by kind of mapping) of count
    visits of program on nodes 1..count, all waiting at the first page at
    once; None if one showed no prompt."""
    visits = []
    try:
        for node in range(1, count + 1):
            visits.append(Visit(program, node))
        for visit in visits:
            if visit.wait_for_prompt() is None:
                return None
        # The prompt's last byte may leave before the program is waiting.
        time.sleep(0.2)
        figures = [private_and_pss_kb(visit.pid) for visit in visits]
        by_mapping = [private_by_mapping_kb(visit.pid) for visit in visits]
        for visit in visits:
            visit.send_quit()
        for visit in visits:
            visit.finish()
        return (statistics.mean(f[0] for f in figures), statistics.mean(f[1] for f in figures),
                {kind: statistics.mean(b[kind] for b in by_mapping) for kind in MAPPING_KINDS})
    finally:
        for visit in visits:
            if visit.ended is None:
                visit.kill()


def sched(pid):
    """(CPU seconds so far, times run on a CPU) of a running process."""
    with open("/proc/%d/schedstat" % pid) as stat:
        fields = stat.read().split()
    return int(fields[0]) / 1e9, int(fields[2])


def spawn_many(program, count, wrapper=(), report=False):
    """count visits of program on nodes 1..count, all at their prompt."""
    visits = []
    for node in range(1, count + 1):
        visits.append(Visit(program, node, wrapper, report))
    return visits


def watch_idle(groups, seconds):
    """Lets every visit of every group wait; per group (CPU seconds, runs)
    over the window, and the window's length."""
    start = {key: [sched(v.pid) for v in visits] for key, visits in groups.items()}
    began = time.perf_counter()
    time.sleep(seconds)
    end = {key: [sched(v.pid) for v in visits] for key, visits in groups.items()}
    wall = time.perf_counter() - began
    used = {}
    for key in groups:
        cpu = sum(e[0] - s[0] for s, e in zip(start[key], end[key]))
        runs = sum(e[1] - s[1] for s, e in zip(start[key], end[key]))
        used[key] = (cpu, runs)
    return used, wall


def first_page_writes(program, strace, trace_file):
    """Write calls for the first page: (to the line, to the local screen),
    counted from an strace of one visit up to the first wait once the whole
    page has gone out to the line; None without strace."""
    if not strace:
        return None
    wrapper = [strace, "-f", "-qq", "-y", "-s", "0", "-o", trace_file, "-e",
               "trace=write,writev,pwrite64,pwritev,pwritev2,"
               "poll,ppoll,select,pselect6,epoll_wait,epoll_pwait,epoll_pwait2"]
    visit = Visit(program, 1, wrapper)
    try:
        if visit.wait_for_prompt(30) is None:
            return None
        page = visit.received[:visit.received.index(PROMPT_END) + len(PROMPT_END)]
        visit.quit()
    finally:
        visit.kill()
    call = re.compile(r"^(?:\d+\s+)?(\w+)\((\d+)<([^>]*)>.*\)\s+=\s+(-?\d+)")
    line_calls = screen_calls = 0
    sent = 0
    with open(trace_file) as trace:
        for entry in trace:
            if sent >= len(page) and re.match(r"^(?:\d+\s+)?\w*(poll|select|epoll)", entry):
                break
            found = call.match(entry)
            if not found or not found.group(1).startswith(("write", "pwrite")):
                continue
            if found.group(3) == visit.line_name:
                line_calls += 1
                sent += max(int(found.group(4)), 0)
            else:
                screen_calls += 1
    return line_calls, screen_calls


def resident_peak_kb(pid):
    """VmHWM of a running process in kB, or None once it has gone."""
    try:
        with open("/proc/%d/status" % pid) as status:
            for line in status:
                if line.startswith("VmHWM:"):
                    return int(line.split()[1])
    except OSError:
        pass
    return None


def flooded_visit(program, node, helper, seconds, end_bound=60.0):
    """One visit whose player sends bytes that are no key as fast as the line
    takes them for `seconds`, reading nothing, then hangs up. Gives (peak
    resident kB, bytes the line took in, seconds from the hang-up to the end,
    None when the visit had not ended after end_bound and was stopped, CPU
    seconds of the whole visit); the
    floor ends at the first byte, so its figures are those of a visit that is
    not flooded at all."""
    visit = Visit(program, node, [helper], True)
    try:
        chunk = b"x" * 65536
        taken = 0
        writer = select.poll()
        writer.register(visit.master, select.POLLOUT)
        end = time.perf_counter() + seconds
        while time.perf_counter() < end:
            if writer.poll(10):
                try:
                    taken += os.write(visit.master, chunk)
                except BlockingIOError:
                    pass
                except OSError:  # the program ended and the line hung up
                    break
        hung_up = time.perf_counter()
        for fd in (visit.master, visit.slave):
            os.close(fd)
        visit.master = visit.slave = -1
        ended = None
        while time.perf_counter() - hung_up < end_bound:
            if resident_peak_kb(visit.pid) is None:
                ended = time.perf_counter() - hung_up
                break
            time.sleep(0.001)
        if ended is None:
            os.kill(visit.pid, 9)
        peak, cpu = visit.finish()
        return peak, taken, ended, cpu
    finally:
        visit.kill()


def raise_open_file_limit(needed):
    soft, hard = resource.getrlimit(resource.RLIMIT_NOFILE)
    wanted = max(soft, needed)
    if hard != resource.RLIM_INFINITY and hard < wanted:
        try:
            resource.setrlimit(resource.RLIMIT_NOFILE, (wanted, wanted))
            return wanted
        except (ValueError, OSError):
            wanted = hard
    resource.setrlimit(resource.RLIMIT_NOFILE, (wanted, hard))
    return wanted


def pty_setting(name):
    try:
        with open(PTY_SETTINGS + name) as setting:
            return int(setting.read())
    except OSError:
        return None


class PtyRoom:
    """Makes room for count more pseudo-terminals where the kernel's limit is
    too low (as root), and puts the old limit back afterwards."""

    def __init__(self, count):
        self.old_max = None
        self.note = ""
        limit, in_use = pty_setting("max"), pty_setting("nr")
        reserve = pty_setting("reserve") or 0
        if limit is None or in_use is None:
            return
        # A container's own devpts instance may not use the reserve.
        if in_use + count + reserve + 64 <= limit:
            return
        wanted = in_use + count + reserve + 256
        try:
            with open(PTY_SETTINGS + "max", "w") as setting:
                setting.write(str(wanted))
            self.old_max = limit
            self.note = "pty limit raised from %d to %d for the run" % (limit, wanted)
        except OSError as error:
            self.note = "pty limit %d, %d in use, reserve %d; cannot raise it (%s)" % (
                limit, in_use, reserve, error.strerror)

    def restore(self):
        if self.old_max is not None:
            with open(PTY_SETTINGS + "max", "w") as setting:
                setting.write(str(self.old_max))
            self.old_max = None


# ---- printing ----------------------------------------------------------------

def ratio(mine, floor):
    if mine is None or floor is None:
        return "-"
    if floor <= 0:
        return "-"
    return "%.1fx" % (mine / floor)


def row(label, figures, unit_format, target, met):
    """figures: vantorix, floor static, floor dynamic (None where unknown)."""
    shown = [unit_format(f) if f is not None else "-" for f in figures]
    verdict = "" if met is None else ("  (met)" if met else "  (not met)")
    print("  %-34s %12s %12s %12s %7s %7s  %s%s" % (
        label, shown[0], shown[1], shown[2], ratio(figures[0], figures[1]),
        ratio(figures[0], figures[2]), target, verdict))


def file_and_memory(programs, count):
    """Prints the program files' sizes and, unless count is 0, the memory of
    count waiting visits of each program, with their private pages by kind
    of mapping; 1 if a visit showed no prompt, else 0."""
    sizes = [os.stat(p.path).st_size / 1e6 for p in programs]
    row("program file", sizes, lambda f: "%.2f MB" % f, "<= 1.25 MB", sizes[0] <= 1.25)
    if count <= 0:
        return 0
    memory = [waiting_memory(p, count) for p in programs]
    if None in memory:
        print("  a visit showed no prompt; memory not read")
        return 1
    private = [m[0] for m in memory]
    row("waiting visit, private memory", private, lambda f: "%.1f kB" % f,
        "<= 1.25x floor static", private[0] <= 1.25 * private[1])
    for kind in MAPPING_KINDS:
        figures = [m[2][kind] for m in memory]
        if any(figures):
            row("  (of it %s)" % kind, figures, lambda f: "%.1f kB" % f, "", None)
    row("waiting visit, Pss", [m[1] for m in memory], lambda f: "%.1f kB" % f, "", None)
    print("    (mean of %d visits on %d nodes at the first page at once, each on its own"
          " pseudo-terminal; Private_Clean + Private_Dirty and Pss of smaps_rollup, the kinds"
          " of mapping from smaps)" % (count, count))
    return 0


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("program")
    parser.add_argument("floor_static")
    parser.add_argument("floor_dynamic")
    parser.add_argument("helper")
    parser.add_argument("--runs", type=int, default=50,
                        help="first-prompt runs of each program (default 50)")
    parser.add_argument("--idle", type=float, default=60.0,
                        help="seconds of each idle window (default 60)")
    parser.add_argument("--visits", type=int, default=100,
                        help="visits of each program waiting at once (default 100)")
    parser.add_argument("--many", type=int, default=1000,
                        help="visits of each program in the large case (default 1000, 0 skips)")
    parser.add_argument("--flood", type=float, default=10.0,
                        help="seconds each flooded visit is flooded (default 10, 0 skips)")
    parser.add_argument("--memory", type=int, default=20,
                        help="visits of each program whose memory is read (default 20, 0 skips)")
    parser.add_argument("--memory-only", action="store_true",
                        help="measure only the program file and the waiting visits' memory")
    options = parser.parse_args()
    if options.memory_only:
        options.memory = max(options.memory, 1)
        options.visits = options.many = 0
    helper = os.path.abspath(options.helper)
    strace = shutil.which("strace")

    root = tempfile.mkdtemp(prefix="vantorix-bench-")
    nodes = max(options.visits, options.many, options.memory, 2)
    programs = [Program("vantorix", os.path.abspath(options.program), root, nodes),
                Program("floor static", os.path.abspath(options.floor_static), root, nodes),
                Program("floor dynamic", os.path.abspath(options.floor_dynamic), root, nodes)]
    keys = [p.label for p in programs]
    # Descriptors held here: line (both ends), keyboard pipe and report pipe.
    biggest = max(len(programs) * options.many, len(programs) * (options.visits + 1),
                  options.memory)
    files_limit = raise_open_file_limit(5 * biggest + 64)
    room = PtyRoom(biggest)
    live = []
    run_started = time.perf_counter()
    try:
        print("vantorix door benchmark: %s" % programs[0].path)
        print("  boards under %s (%d modules, ANSI mode, a pseudo-terminal as each COM1)" %
              (root, MODULES))
        print("  %d CPUs, load average %.2f; open-file limit %d%s" % (
            os.cpu_count(), os.getloadavg()[0], files_limit,
            "; " + room.note if room.note else ""))
        if not options.memory_only:
            print("  idle windows of %.0f s" % options.idle)
        print()
        print("  %-34s %12s %12s %12s %7s %7s  %s" % (
            "figure", "vantorix", "floor static", "floor dyn", "x stat", "x dyn", "target"))
        if options.memory_only:
            return file_and_memory(programs, options.memory)

        # 1. Time to the first prompt, the programs taking turns so that a
        # change in the machine's load falls on all of them alike.
        times = {key: [] for key in keys}
        for _ in range(options.runs):
            for program in programs:
                visit = Visit(program, 1)
                live.append(visit)
                elapsed = visit.wait_for_prompt()
                if elapsed is None:
                    print("  %s: no prompt within 10 s; received %r" %
                          (program.label, visit.received[-200:]))
                    return 1
                visit.quit()
                live.remove(visit)
                times[program.label].append(elapsed * 1000)
        medians = [statistics.median(times[key]) for key in keys]
        row("first prompt, median of %d" % options.runs, medians, lambda f: "%.2f ms" % f,
            "<= 1.3x floor static", medians[0] <= 1.3 * medians[1])
        print("    (fastest: %s)" % ", ".join("%.2f ms" % min(times[key]) for key in keys))

        # 2. Write calls for the first page.
        writes = [first_page_writes(p, strace, os.path.join(root, "trace-%d" % i))
                  for i, p in enumerate(programs)]
        if strace:
            row("first page, write calls to line", [w[0] if w else None for w in writes],
                str, "<= 3", writes[0] is not None and writes[0][0] <= 3)
            row("  (and to the local screen)", [w[1] if w else None for w in writes],
                str, "", None)
        else:
            print("  first page, write calls: strace not found, not counted")

        # 3. What a waiting visit costs the host, and the file a sysop copies.
        if file_and_memory(programs, options.memory) != 0:
            return 1

        # 4. One visit of each program waiting at the prompt (through the
        # helper, for its own peak memory), beside options.visits visits of
        # each program on their own nodes, all waiting at once.
        single = {p.label: Visit(p, 1, [helper], True) for p in programs}
        live.extend(single.values())
        groups = {}
        for program in programs:
            groups[program.label] = spawn_many(program, options.visits, [helper], True)
            live.extend(groups[program.label])
        for visit in live:
            if visit.wait_for_prompt() is None:
                print("  a visit showed no prompt; received %r" % visit.received[-200:])
                return 1
        watched = {("one", k): [v] for k, v in single.items()}
        watched.update({("many", k): v for k, v in groups.items()})
        used, wall = watch_idle(watched, options.idle)
        # Every visit is told to quit before any is waited for: each writes
        # its files back on the way out, and they may do so side by side.
        for visit in live:
            visit.send_quit()
        peaks = {}
        group_peaks = {}
        for key in keys:
            peaks[key] = single[key].finish()[0]
            live.remove(single[key])
            group_peaks[key] = 0
            for visit in groups[key]:
                group_peaks[key] = max(group_peaks[key], visit.finish()[0])
                live.remove(visit)
        memory = [peaks[key] / 1024 for key in keys]
        row("peak resident memory of a visit", memory, lambda f: "%.2f MB" % f,
            "< 1.5 MB", memory[0] < 1.5)
        print("    (largest peak among the %d visits: %s)" % (
            options.visits, ", ".join("%.2f MB" % (group_peaks[k] / 1024) for k in keys)))
        # CPU figures are run times of schedstat (nanoseconds), not the
        # tick-sampled times of /proc/PID/stat, which cannot resolve a
        # wake-up a minute.
        idle_cpu = [100 * used[("one", k)][0] / wall for k in keys]
        row("idle visit, CPU (schedstat)", idle_cpu, lambda f: "%.5f %%" % f, "", None)
        run_time = [used[("one", k)][0] * 1e6 * 60 / wall for k in keys]
        row("  (run time a minute)", run_time, lambda f: "%.0f us" % f, "", None)
        wakes = [used[("one", k)][1] * 60 / wall for k in keys]
        row("idle visit, wake-ups a minute", wakes, lambda f: "%.1f" % f, "about 1",
            wakes[0] <= 2)
        many_cpu = [100 * used[("many", k)][0] / wall for k in keys]
        row("%d idle visits, CPU (schedstat)" % options.visits, many_cpu,
            lambda f: "%.5f %%" % f, "< 0.01 % of a core", many_cpu[0] < 0.01)
        run_time = [used[("many", k)][0] * 1e6 * 60 / wall / max(options.visits, 1)
                    for k in keys]
        row("  (run time a minute per visit)", run_time, lambda f: "%.0f us" % f, "", None)
        per_visit = [used[("many", k)][1] * 60 / wall / max(options.visits, 1) for k in keys]
        row("  (wake-ups a minute per visit)", per_visit, lambda f: "%.1f" % f, "", None)

        # 5. A player who floods the line and never reads: node 1 without a
        # handshake, node 2 with XON/XOFF (the floor does neither).
        if options.flood > 0:
            for program in programs:
                write_node_settings(program.program_dir, 2, 1)
            for label, node in (("no handshake", 1), ("XON/XOFF", 2)):
                flooded = [flooded_visit(p, node, helper, options.flood) for p in programs]
                row("flooded visit, peak (%s)" % label,
                    [f[0] / 1024 for f in flooded], lambda f: "%.2f MB" % f, "< 1.5 MB",
                    flooded[0][0] / 1024 < 1.5)
                row("  (bytes the line took in)", [f[1] for f in flooded], str, "", None)
                row("  (CPU of the visit)", [f[3] for f in flooded], lambda f: "%.2f s" % f,
                    "", None)
                row("  (end after the hang-up)",
                    [f[2] * 1000 if f[2] is not None else None for f in flooded],
                    lambda f: "%.1f ms" % f, "< 1 s",
                    flooded[0][2] is not None and flooded[0][2] < 1.0)
                if flooded[0][2] is None:
                    print("    (vantorix had not ended 60 s after the hang-up and was stopped)")
            print("    (each flooded for %.0f s on a pseudo-terminal as COM1, nothing read)" %
                  options.flood)

        # 6. The large case: options.many visits of each program at once, each
        # on its own pseudo-terminal, run straight (no helper) to keep the
        # number of processes down.
        if options.many > 0:
            groups = {}
            try:
                for program in programs:
                    groups[program.label] = []
                    for node in range(1, options.many + 1):
                        visit = Visit(program, node)
                        groups[program.label].append(visit)
                        live.append(visit)
            except OSError as error:
                print("  %d idle visits: stopped after %d visits (%s)" % (
                    options.many, len(live), error.strerror))
                return 1
            for visit in live:
                if visit.wait_for_prompt(30) is None:
                    print("  a visit showed no prompt; received %r" % visit.received[-200:])
                    return 1
            used, wall = watch_idle(groups, options.idle)
            for visit in live:
                visit.send_quit()
            for visit in list(live):
                visit.finish()
                live.remove(visit)
            large = [100 * used[k][0] / wall for k in keys]
            row("%d idle visits, CPU (schedstat)" % options.many, large,
                lambda f: "%.5f %%" % f, "< 0.1 % of a core", large[0] < 0.1)
            per_visit = [used[k][1] * 60 / wall / options.many for k in keys]
            row("  (wake-ups a minute per visit)", per_visit, lambda f: "%.1f" % f, "", None)
            print("    (each visit on its own pseudo-terminal, %d at once)" %
                  (len(keys) * options.many))
        print()
        print("  measured in %.0f s" % (time.perf_counter() - run_started))
        return 0
    finally:
        for visit in live:
            visit.kill()
        room.restore()
        shutil.rmtree(root, ignore_errors=True)


if __name__ == "__main__":
    sys.exit(main())
