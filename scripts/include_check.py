#!/usr/bin/env python3
"""Reads every #include of src/, tools/ and tests/ against the parts of the build.

usage: include_check.py SOURCE_DIR PARTS_FILE

PARTS_FILE is written by CMake (build/include_parts.txt): for each part of
the build (a library, a test program, a stand-in, a fuzz target) the files
it owns and the parts it links, as lines

    part NAME root=DIR FILE...
    sees NAME PART...

An include is written "folder/name.h" (the stand-ins' own headers by their
bare name) and must name a header of the file's own part or of a part it
sees, directly or through the parts those see. It fails on a "..", on a path
that starts at the root, on a header of a part not seen, and on a cycle of
includes. Every file of the three folders must belong to a part, and the
build's parts of src/ must keep to the layers below, whatever CMake links.
"""

import os
import re
import sys

# What the code of each folder of src/ may see, bottom up. The door sees the
# host's layer for its tests of files too large to hold in memory, which run
# on the real file system.
LAYERS = {
    "core": set(),
    "pages": {"core"},
    "posix": {"core"},
    "console": {"core", "posix"},
    "remote_line": {"core", "posix"},
    "door": {"core", "pages", "posix", "console", "remote_line"},
    "setup": {"core", "pages", "console"},
    "app": {"core", "pages", "posix", "console", "remote_line", "door", "setup"},
    "testing": {"core", "posix", "console", "remote_line"},
}
# What a folder's libraries link only because a layer they see does: the
# console's library brings the host's layer with it, but no file of setup
# may include a header of it.
LINKED_THROUGH = {
    "setup": {"posix"},
}
# The rules of core never call the operating system: no file of src/core/
# includes one of its headers (those of the C++ library stay allowed).
SYSTEM_HEADERS = ("unistd.h", "fcntl.h", "termios.h", "poll.h", "signal.h", "dirent.h",
                  "pwd.h", "grp.h", "syslog.h", "time.h", "spawn.h", "pty.h", "utmp.h", "dlfcn.h",
                  "pthread.h", "semaphore.h", "netdb.h")
SYSTEM_HEADER_FOLDERS = ("sys/", "asm/", "linux/", "arpa/", "netinet/", "net/")
NO_SYSTEM_HEADERS = ("src/core/",)
CHECKED_FOLDERS = ("src", "tools", "tests")
CHECKED_ENDINGS = (".h", ".cpp")
INCLUDE = re.compile(r'^\s*#\s*include\s*([<"])([^>"]*)[>"]')


class Part:
    def __init__(self, name, root, files):
        self.name = name
        self.root = root
        self.files = files
        self.sees = []


def read_parts(parts_file):
    parts = {}
    problems = []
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
            else:
                problems.append(f"{parts_file}:{number}: not a line of parts: {line.strip()}")
    for part in parts.values():
        for seen in part.sees:
            if seen not in parts:
                problems.append(f"part {part.name} sees {seen}, which is no part of the build")
    return parts, problems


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


def layer_problems(parts):
    """The parts of src/ linked the wrong way up the layers."""
    problems = []
    for name, part in sorted(parts.items()):
        folder = src_folder(parts, name)
        if folder is None:
            continue
        if folder not in LAYERS:
            problems.append(f"part {name}: src/{folder}/ is no layer the check knows")
            continue
        is_test = bool(part.files) and all(f.endswith("_test.cpp") for f in part.files)
        allowed = {folder} | LAYERS[folder] | LINKED_THROUGH.get(folder, set())
        for other in sorted(closure(parts, name)):
            other_folder = src_folder(parts, other)
            if other_folder is None or other_folder == folder:
                continue
            if is_test and other_folder == "testing":
                # A folder's tests take the doubles of the layers it sees.
                beyond = {src_folder(parts, o) for o in closure(parts, other)} - allowed
                beyond -= {"testing", None}
                if beyond:
                    problems.append(f"part {name}: the tests of src/{folder}/ see {other}, "
                                    f"which sees {', '.join(sorted(beyond))}")
            elif other_folder not in allowed:
                problems.append(f"part {name}: src/{folder}/ may not see src/{other_folder}/ "
                                f"(part {other})")
    return problems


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
    parts, problems = read_parts(parts_file)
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
    edges = {}
    count = 0
    for file in sorted(files):
        if file not in owner:
            problems.append(f"{file}: belongs to no part of the build, so nothing holds its "
                            "includes to a layer")
            continue
        part = owner[file]
        visible = {part} | closure(parts, part)
        folder = file.split("/")[1] if file.startswith("src/") and file.count("/") >= 2 else None
        hidden = LINKED_THROUGH.get(folder, set())
        for number, quoted, name in includes_of(os.path.join(source_dir, file)):
            where = f"{file}:{number}: {name}"
            words = name.replace("\\", "/").split("/")
            if not quoted and words[0] not in project_folders:
                if file.startswith(NO_SYSTEM_HEADERS) and is_system_header(name):
                    problems.append(f"{where}: a header of the operating system; the rules of "
                                    "src/core/ reach the host only through its interfaces")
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
            if words[0] in hidden:
                problems.append(f"{where}: src/{folder}/ links src/{words[0]}/ only through "
                                "another layer and may not include its headers")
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
    return problems, len(files), count


def main(arguments):
    if len(arguments) != 2:
        print(__doc__.split("\n\n")[1], file=sys.stderr)
        return 2
    problems, files, includes = check(*arguments)
    for problem in problems:
        print(problem)
    if problems:
        print(f"include check: {len(problems)} problem(s)")
        return 1
    print(f"include check: {includes} includes of {files} files, each within its part")
    return 0


if __name__ == "__main__":
    sys.exit(main(sys.argv[1:]))
