#!/usr/bin/env python3
"""The include check on a small tree: clean as given, and with each kind of
wrong include put in, the failure it must give.

usage: include_check_test.py PATH_OF_include_check.py
"""

import os
import subprocess
import sys
import tempfile
import unittest

CHECK = sys.argv.pop(1) if len(sys.argv) > 1 else os.path.join(
    os.path.dirname(__file__), "..", "scripts", "include_check.py")

# Four layers as CMake lists them (the host's among them, which setup links
# only through the console and never includes; core, which includes no header
# of the operating system), the doubles in two parts, a unit test, a
# stand-in.
TREE = {
    "src/core/a.h": '#pragma once\n#include <string>\n#include <ctime>\n',
    "src/posix/p.h": '#pragma once\n#include <unistd.h>\n#include <sys/stat.h>\n'
                     '#include "core/a.h"\n',
    "src/core/b.h": '#pragma once\n#include "core/a.h"\n',
    "src/core/a.cpp": '#include "core/a.h"\n#include "core/b.h"\n',
    "src/core/a_test.cpp": '#include "core/a.h"\n#include "testing/double.h"\n',
    "src/console/c.h": '#pragma once\n#include "core/a.h"\n#include "posix/p.h"\n',
    "src/setup/usage.h": '#pragma once\n#include "console/c.h"\n',
    "src/testing/double.h": '#pragma once\n#include "core/a.h"\n',
    "src/testing/screen.h": '#pragma once\n#include "console/c.h"\n',
    "tools/tool.cpp": '#include "tool.h"\n#include "core/b.h"\n',
    "tools/tool.h": '#pragma once\n',
}
PARTS = [
    "part core root=src src/core/a.h src/core/b.h src/core/a.cpp",
    "sees core",
    "no_system_headers core",
    "part posix root=src src/posix/p.h",
    "sees posix core",
    "part console root=src src/console/c.h",
    "sees console core posix",
    "part setup root=src src/setup/usage.h",
    "sees setup core console",
    "never_includes setup posix",
    "part testing_core root=src src/testing/double.h",
    "sees testing_core core",
    "part testing_console root=src src/testing/screen.h",
    "sees testing_console testing_core console",
    "part testing root=src",
    "sees testing testing_core testing_console",
    "part core_test root=src src/core/a_test.cpp",
    "sees core_test core testing_core",
    "part tool root=tools tools/tool.cpp tools/tool.h",
    "sees tool core",
]


def run_check(changes=None, parts=PARTS):
    with tempfile.TemporaryDirectory() as root:
        tree = dict(TREE)
        tree.update(changes or {})
        for name, text in tree.items():
            os.makedirs(os.path.join(root, os.path.dirname(name)), exist_ok=True)
            with open(os.path.join(root, name), "w", encoding="utf-8") as file:
                file.write(text)
        parts_file = os.path.join(root, "parts.txt")
        with open(parts_file, "w", encoding="utf-8") as file:
            file.write("\n".join(parts) + "\n")
        done = subprocess.run([sys.executable, CHECK, root, parts_file],
                              capture_output=True, text=True, timeout=60)
        return done.returncode, done.stdout


def with_include(line):
    return {"src/core/a.cpp": '#include "core/a.h"\n' + line + "\n"}


class IncludeCheck(unittest.TestCase):
    def test_the_tree_as_given_passes(self):
        code, out = run_check()
        self.assertEqual(code, 0, out)
        self.assertIn("each within its part", out)

    def test_each_wrong_include_fails_with_its_reason(self):
        cases = [
            ("a quoted include that walks out with ..", with_include('#include "../setup/usage.h"'),
             'src/core/a.cpp:2: ../setup/usage.h: ".." walks out of the include root'),
            ("a walk out behind a folder of its own", with_include('#include "core/../setup/usage.h"'),
             'src/core/a.cpp:2: core/../setup/usage.h: ".." walks out of the include root'),
            ("a dot as a folder", with_include('#include "./a.h"'),
             'src/core/a.cpp:2: ./a.h: write it as folder/name.h, without "."'),
            ("core including a console header", with_include('#include "console/c.h"'),
             "src/core/a.cpp:2: console/c.h: is in part console, which part core does not see "
             "(it sees nothing)"),
            ("the same in angle brackets", with_include("#include <setup/usage.h>"),
             "src/core/a.cpp:2: setup/usage.h: is in part setup, which part core does not see"),
            ("a header beside the file by its bare name", with_include('#include "b.h"'),
             "src/core/a.cpp:2: b.h: found beside the file, not under its part's include root"),
            ("a path from the root", with_include('#include "/usr/include/stdio.h"'),
             "src/core/a.cpp:2: /usr/include/stdio.h: an include is a path under an include root"),
            ("a header no part has", with_include('#include "core/gone.h"'),
             "src/core/a.cpp:2: core/gone.h: no header of the build has that name"),
            ("core's tests taking the console's doubles",
             {"src/core/a_test.cpp": '#include "testing/screen.h"\n'},
             "src/core/a_test.cpp:1: testing/screen.h: is in part testing_console, which part "
             "core_test does not see"),
            ("a cycle of two headers", {"src/core/a.h": '#pragma once\n#include "core/b.h"\n'},
             "include cycle: src/core/a.h -> src/core/b.h -> src/core/a.h"),
            ("core including a header of the operating system",
             with_include("#include <termios.h>"),
             "src/core/a.cpp:2: termios.h: a header of the operating system"),
            ("the same from a folder of the system's headers",
             {"src/core/b.h": '#pragma once\n#include <sys/ioctl.h>\n'},
             "src/core/b.h:2: sys/ioctl.h: a header of the operating system"),
            ("core including the host's layer", with_include('#include "posix/p.h"'),
             "src/core/a.cpp:2: posix/p.h: is in part posix, which part core does not see"),
            ("setup including the host's layer it links only through the console",
             {"src/setup/usage.h": '#pragma once\n#include "posix/p.h"\n'},
             "src/setup/usage.h:2: posix/p.h: part setup links part posix only through another "
             "layer and never includes its headers"),
            ("a file no part holds", {"src/core/stray.cpp": '#include "core/a.h"\n'},
             "src/core/stray.cpp: belongs to no part of the build"),
        ]
        for what, changes, message in cases:
            with self.subTest(what):
                code, out = run_check(changes)
                self.assertEqual(code, 1, out)
                self.assertIn(message, out)

    def test_a_build_linked_the_wrong_way_up_the_layers_fails(self):
        cases = [
            ("core linking the console, which links core", {"sees core": ["sees core console"]},
             "part core sees itself through the parts it links"),
            ("core's tests linking a double that sees the console",
             {"sees core_test core testing_core": ["sees core_test core testing_console"]},
             "part core_test: src/core/ sees console (through testing_console), which its "
             "layer, part core, does not"),
            ("a layer of the program linking a test double",
             {"sees setup core console": ["sees setup core console testing_core"]},
             "part setup: src/setup/ links the test doubles (part testing_core), which only "
             "tests may"),
            ("a part that sees no part", {"sees tool core": ["sees tool core gone"]},
             "part tool sees gone, which is no part of the build"),
            ("a rule of a part it does not see",
             {"never_includes setup posix": ["never_includes setup posix tool"]},
             "part setup never includes tool, which it does not see"),
            ("a folder of src/ with no layer of its name",
             {"sees tool core": ["sees tool core", "part extras root=src src/extra/e.h",
                                 "sees extras core"]},
             "part extras: src/extra/ has no layer", {"src/extra/e.h": "#pragma once\n"}),
        ]
        for what, replaced, message, *files in cases:
            with self.subTest(what):
                parts = [new for line in PARTS for new in replaced.get(line, [line])]
                code, out = run_check(files[0] if files else None, parts=parts)
                self.assertEqual(code, 1, out)
                self.assertIn(message, out)

    def test_a_configuration_without_tests_passes_over_their_files_alone(self):
        # Without tests CMake lists neither the doubles nor the unit tests,
        # and says so; the program's files are still held to their parts.
        tests_parts = ("testing_core", "testing_console", "testing", "core_test")
        parts = [line for line in PARTS if line.split()[1] not in tests_parts] + ["no_tests"]
        tests_files = {"tests/e2e_test.cpp": '#include "tests/support/run.h"\n',
                       "tests/support/run.h": "#pragma once\n",
                       "tools/tool_test.cpp": '#include "core/a.h"\n'}
        code, out = run_check(tests_files, parts=parts)
        self.assertEqual(code, 0, out)
        code, out = run_check({"src/core/stray.cpp": '#include "core/a.h"\n'}, parts=parts)
        self.assertEqual(code, 1, out)
        self.assertIn("src/core/stray.cpp: belongs to no part of the build", out)
        # Without the line, the same files are named as held by no part.
        code, out = run_check(tests_files, parts=parts[:-1])
        self.assertEqual(code, 1, out)
        self.assertIn("tests/e2e_test.cpp: belongs to no part of the build", out)

    def test_the_rules_come_from_the_parts_file_alone(self):
        # The same includes with the rules taken out of the parts file pass:
        # the check holds no rule of its own for core or setup.
        cases = [
            ("core's system header", "no_system_headers core", with_include("#include <termios.h>")),
            ("setup's header of the host", "never_includes setup posix",
             {"src/setup/usage.h": '#pragma once\n#include "posix/p.h"\n'}),
        ]
        for what, rule, changes in cases:
            with self.subTest(what):
                code, out = run_check(changes, parts=[line for line in PARTS if line != rule])
                self.assertEqual(code, 0, out)

    def test_the_layers_are_printed_from_the_parts_file(self):
        with tempfile.TemporaryDirectory() as root:
            parts_file = os.path.join(root, "parts.txt")
            with open(parts_file, "w", encoding="utf-8") as file:
                file.write("\n".join(PARTS) + "\n")
            done = subprocess.run([sys.executable, CHECK, "--layers", parts_file],
                                  capture_output=True, text=True, timeout=60)
        self.assertEqual(done.returncode, 0, done.stdout)
        self.assertEqual(done.stdout.splitlines(), [
            "core: sees nothing; includes no header of the operating system",
            "posix: sees core",
            "console: sees core, posix",
            "setup: sees core, posix, console; includes no header of posix",
            "testing: sees core, posix, console",
        ])


if __name__ == "__main__":
    unittest.main()
