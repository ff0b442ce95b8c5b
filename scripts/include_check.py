#!/usr/bin/env python3
"""Reads every #include of src/, tools/ and tests/ against the parts of the build.

usage: include_check.py SOURCE_DIR PARTS_FILE
       include_check.py --layers PARTS_FILE

PARTS_FILE is written by CMake (build/include_parts.txt): for each part of
the build (a library, a test program, a stand-in, a fuzz target) the files
it owns and the parts it links, and for a layer what it has said of its
folder, as lines

    part NAME root=DIR FILE...
    sees NAME PART...
    never_includes NAME PART...
    no_system_headers NAME
    no_tests

The last says the configuration builds no tests (-DVANTORIX_TESTS=OFF): their
files then belong to no part, and the check passes over them.

The layers are the parts of src/ named after their folder (core, door...),
and what their libraries link is the one statement of what each may see.
An include is written "folder/name.h" (the stand-ins' own headers by their
bare name) and must name a header of the file's own part or of a part it
sees, directly or through the parts those see. It fails on a "..", on a path
that starts at the root, on a header of a part not seen, on a header of a
part the folder's layer never includes, on a header of the operating system
in a folder whose layer includes none, and on a cycle of includes. Every
file of the three folders must belong to a part; no part may see itself
through the parts it links, the other parts of a folder of src/ (its tests)
see no more than its layer does, and only tests link the test doubles.

--layers prints each layer and the layers it sees.
"""

import os
import re
import sys

# The folder of the test doubles, which the tests and the fuzz targets link
# and the program never does.
DOUBLES = "testing"
# The headers of the operating system, for a layer that includes none (those
# of the C++ library stay allowed).
SYSTEM_HEADERS = ("unistd.h", "fcntl.h", "termios.h", "poll.h", "signal.h", "dirent.h",
                  "pwd.h", "grp.h", "syslog.h", "time.h", "spawn.h", "pty.h", "utmp.h", "dlfcn.h",
                  "pthread.h", "semaphore.h", "netdb.h")
SYSTEM_HEADER_FOLDERS = ("sys/", "asm/", "linux/", "arpa/", "netinet/", "net/")
CHECKED_FOLDERS = ("src", "tools", "tests")
CHECKED_ENDINGS = (".h", ".cpp")
INCLUDE = re.compile(r'^\s*#\s*include\s*([<"])([^>"]*)[>"]')


class Part:
    def __init__(self, name, root, files):
        self.name = name
        self.root = root
        self.files = files
        self.sees = []
        self.never_includes = []
        self.no_system_headers = False


def is_test_file(file):
    """A file of the tests, which a configuration without tests holds in no part."""
    return file.startswith(("tests/", f"src/{DOUBLES}/")) or file.endswith("_test.cpp")


def read_parts(parts_file):
    """The parts by name, the problems of the file, and whether it says the
    configuration builds no tests."""
    parts = {}
    problems = []
    no_tests = False
    with open(parts_file, encoding="utf-8") as lines:
        for number, line in enumerate(lines, 1):
            words = line.split()
            if not words:
                continue
            if words[0] == "part" and len(words) >= 3 and words[2].startswith("root="):
                if words[1] in parts:
                    problems.append(f"{parts_file}:{number}: part {words[1]} given twice")
                parts[words[1]] = Part(words[1], words[2][len("root="):], words[3:])
            elif words[0] == "sees" and len(words) >= 2 and words[1] in parts:
                parts[words[1]].sees = words[2:]
            elif words[0] == "never_includes" and len(words) >= 2 and words[1] in parts:
                parts[words[1]].never_includes = words[2:]
            elif words[0] == "no_system_headers" and len(words) == 2 and words[1] in parts:
                parts[words[1]].no_system_headers = True
            elif words == ["no_tests"]:
                no_tests = True
            else:
                problems.append(f"{parts_file}:{number}: not a line of parts: {line.strip()}")
    for part in parts.values():
        for seen in part.sees:
            if seen not in parts:
                problems.append(f"part {part.name} sees {seen}, which is no part of the build")
        for never in part.never_includes:
            if never not in closure(parts, part.name):
                problems.append(f"part {part.name} never includes {never}, which it does not see")
    return parts, problems, no_tests


def closure(parts, name):
    seen, todo = set(), list(parts[name].sees)
    while todo:
        other = todo.pop()
        if other in seen or other not in parts:
            continue
        seen.add(other)
        todo.extend(parts[other].sees)
    return seen


def src_folder(parts, name, visiting=()):
    """The folder of src/ that holds the part's files, if there is one."""
    part = parts[name]
    folders = {f.split("/")[1] for f in part.files if f.startswith("src/") and f.count("/") >= 2}
    if not part.files:  # a part that only gathers others, as vx_testing does
        folders = {src_folder(parts, s, visiting + (name,)) for s in part.sees
                   if s in parts and s not in visiting}
    return folders.pop() if len(folders) == 1 else None


def layer_of(parts, file):
    """The layer of the folder of src/ that holds the file, if there is one."""
    words = file.split("/")
    return parts.get(words[1]) if words[0] == "src" and len(words) >= 3 else None


def layer_problems(parts):
    """Parts that see themselves, tests that see more than their layer, and
    the doubles outside the tests."""
    problems = []
    for name, part in sorted(parts.items()):
        sight = closure(parts, name)
        if name in sight:
            problems.append(f"part {name} sees itself through the parts it links; "
                            "the layers go one way")
        folder = src_folder(parts, name)
        if folder is None:
            continue
        if folder not in parts:
            problems.append(f"part {name}: src/{folder}/ has no layer, a part named {folder} "
                            "whose links say what its files see")
            continue
        layer_sight = {folder} | closure(parts, folder)
        is_test = bool(part.files) and all(f.endswith("_test.cpp") for f in part.files)
        for other in sorted(sight):
            other_folder = src_folder(parts, other)
            if other_folder == DOUBLES and folder != DOUBLES:
                if not is_test:
                    problems.append(f"part {name}: src/{folder}/ links the test doubles "
                                    f"(part {other}), which only tests may")
            elif other not in layer_sight:
                through = [s for s in part.sees if s == other or other in closure(parts, s)]
                problems.append(f"part {name}: src/{folder}/ sees {other} (through "
                                f"{', '.join(through)}), which its layer, part {folder}, "
                                "does not")
    return problems


def describe_layers(parts):
    """Each layer, bottom up as CMake gave them, with the layers it sees."""
    layers = [name for name in parts if src_folder(parts, name) == name]
    lines = []
    for name in layers:
        sight = closure(parts, name)
        seen = [other for other in layers if other in sight]
        line = f"{name}: sees {', '.join(seen) or 'nothing'}"
        if parts[name].never_includes:
            line += f"; includes no header of {', '.join(parts[name].never_includes)}"
        if parts[name].no_system_headers:
            line += "; includes no header of the operating system"
        lines.append(line)
    return lines


def is_system_header(name):
    return name in SYSTEM_HEADERS or name.startswith(SYSTEM_HEADER_FOLDERS)


def includes_of(path):
    with open(path, encoding="utf-8", errors="replace") as text:
        for number, line in enumerate(text, 1):
            match = INCLUDE.match(line)
            if match:
                yield number, match.group(1) == '"', match.group(2)


def find_cycle(edges):
    """One cycle of the include graph as a list of files, or None."""
    state = {}
    for start in sorted(edges):
        if start in state:
            continue
        stack = [(start, iter(sorted(edges.get(start, ()))))]
        path = [start]
        state[start] = "open"
        while stack:
            node, children = stack[-1]
            child = next(children, None)
            if child is None:
                stack.pop()
                path.pop()
                state[node] = "done"
            elif state.get(child) == "open":
                return path[path.index(child):] + [child]
            elif child not in state:
                state[child] = "open"
                path.append(child)
                stack.append((child, iter(sorted(edges.get(child, ())))))
    return None


def check(source_dir, parts_file):
    parts, problems, no_tests = read_parts(parts_file)
    problems += layer_problems(parts)

    owner = {}
    headers = {}  # "folder/name.h" -> (part, file)
    for part in parts.values():
        for file in part.files:
            if file in owner:
                problems.append(f"{file} belongs to two parts, {owner[file]} and {part.name}")
            owner[file] = part.name
            if file.endswith(".h"):
                headers[os.path.relpath(file, part.root)] = (part.name, file)
    project_folders = {key.split("/")[0] for key in headers if "/" in key}

    files = []
    for folder in CHECKED_FOLDERS:
        for directory, _, names in os.walk(os.path.join(source_dir, folder)):
            for name in names:
                if name.endswith(CHECKED_ENDINGS):
                    files.append(os.path.relpath(os.path.join(directory, name), source_dir))
    passed_over = [file for file in files
                   if no_tests and file not in owner and is_test_file(file)]
    files = [file for file in files if file not in passed_over]
    edges = {}
    count = 0
    for file in sorted(files):
        if file not in owner:
            problems.append(f"{file}: belongs to no part of the build, so nothing holds its "
                            "includes to a layer")
            continue
        part = owner[file]
        visible = {part} | closure(parts, part)
        layer = layer_of(parts, file)
        hidden = set(layer.never_includes) if layer else set()
        no_system_headers = bool(layer and layer.no_system_headers)
        for number, quoted, name in includes_of(os.path.join(source_dir, file)):
            where = f"{file}:{number}: {name}"
            words = name.replace("\\", "/").split("/")
            if not quoted and words[0] not in project_folders:
                if no_system_headers and is_system_header(name):
                    problems.append(f"{where}: a header of the operating system; part "
                                    f"{layer.name} reaches the host only through its interfaces")
                continue  # a system or library header
            count += 1
            if "\\" in name or name.startswith("/"):
                problems.append(f"{where}: an include is a path under an include root, "
                                "with / between its parts")
                continue
            if ".." in words:
                problems.append(f'{where}: ".." walks out of the include root; '
                                "write it as folder/name.h")
                continue
            if "." in words:
                problems.append(f'{where}: write it as folder/name.h, without "."')
                continue
            found = headers.get(name)
            if found is None:
                if os.path.exists(os.path.join(source_dir, os.path.dirname(file), name)):
                    problems.append(f"{where}: found beside the file, not under its part's "
                                    "include root; write it as folder/name.h")
                elif quoted:
                    problems.append(f"{where}: no header of the build has that name")
                continue
            other, header = found
            if other in hidden:
                problems.append(f"{where}: part {layer.name} links part {other} only through "
                                "another layer and never includes its headers")
                continue
            if other not in visible:
                sees = ", ".join(sorted(closure(parts, part))) or "nothing"
                problems.append(f"{where}: is in part {other}, which part {part} does not see "
                                f"(it sees {sees})")
                continue
            if header != file:
                edges.setdefault(file, set()).add(header)
    cycle = find_cycle(edges)
    if cycle:
        problems.append("include cycle: " + " -> ".join(cycle))
    return problems, len(files), count, len(passed_over)


def main(arguments):
    if len(arguments) == 2 and arguments[0] == "--layers":
        parts, problems, _ = read_parts(arguments[1])
        for line in problems + describe_layers(parts):
            print(line)
        return 1 if problems else 0
    if len(arguments) != 2:
        print(__doc__.split("\n\n")[1], file=sys.stderr)
        return 2
    problems, files, includes, passed_over = check(*arguments)
    for problem in problems:
        print(problem)
    if problems:
        print(f"include check: {len(problems)} problem(s)")
        return 1
    print(f"include check: {includes} includes of {files} files, each within its part"
          + (f"; {passed_over} files of the tests, which this build has not, passed over"
             if passed_over else ""))
    return 0


if __name__ == "__main__":
    sys.exit(main(sys.argv[1:]))
