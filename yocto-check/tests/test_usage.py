"""Unit tests of how yocto-check/check-yocto-layer's --help states the
clauses of its steps (yocto-check/yocto_check/usage.py), and of the options
it refuses before it starts.

usage: python3 -m unittest discover -s yocto-check/tests
"""

import re
import subprocess
import sys
import tempfile
import unittest
from pathlib import Path

CHECK = Path(__file__).resolve().parent.parent
sys.path.insert(0, str(CHECK))

from yocto_check import usage  # noqa: E402: found through the path above


def step():
    """A step, as the table holds it; the help reads only its clause."""


LONG = ("bitbake hellovelmorane builds and packages the recipe, with stand-ins "
        "for what cannot be built offline (yocto-check/standins), with no error "
        "and no QA warning about it")


class Clauses(unittest.TestCase):
    def test_each_stated_clause_in_order_and_punctuated(self):
        # (what the table holds, the help's lines)
        cases = [
            ("one clause ends the list",
             [(step, (), "populate_lic passes")],
             "  - populate_lic passes."),
            ("steps without a clause are left out, the order kept",
             [(step, (), None), (step, (), "fetch and unpack leave the source in S"),
              (step, (step,), None), (step, (), "populate_lic passes")],
             "  - fetch and unpack leave the source in S;\n  - populate_lic passes."),
            ("no clause at all",
             [(step, (), None)],
             ""),
        ]
        for name, steps, wanted in cases:
            with self.subTest(name):
                self.assertEqual(usage.clauses(steps), wanted)

    def test_long_clause_wraps_within_the_width_and_keeps_every_word(self):
        lines = usage.clauses([(step, (), LONG)]).split("\n")
        self.assertGreater(len(lines), 1, "a clause longer than the width stays on one line")
        self.assertTrue(lines[0].startswith("  - "), lines[0])
        for line in lines[1:]:
            self.assertRegex(line, r"^    \S", "a continued line is not indented under the clause")
        for line in lines:
            self.assertLessEqual(len(line), usage.WIDTH, f"too long: {line!r}")
        # A name with hyphens stays whole, and nothing is lost or added.
        self.assertIn("yocto-check/standins", usage.clauses([(step, (), LONG)]))
        self.assertEqual(" ".join(" ".join(lines)[4:].split()), LONG + ".")


class Epilog(unittest.TestCase):
    def test_marker_line_becomes_the_clauses(self):
        text = f"TREE is a tree, and:\n{usage.MARKER}\nEach step reports.\n\nMore."
        self.assertEqual(usage.epilog(text, [(step, (), "populate_lic passes")]),
                         "TREE is a tree, and:\n  - populate_lic passes.\nEach step reports.\n\nMore.")

    def test_refuses_help_without_one_marker_line(self):
        for name, text in (("none", "TREE is a tree.\nEach step reports."),
                           ("inside a line", f"TREE is a tree, and: {usage.MARKER}"),
                           ("twice", f"{usage.MARKER}\n{usage.MARKER}")):
            with self.subTest(name), self.assertRaisesRegex(ValueError, "where the steps' clauses go"):
                usage.epilog(text, [(step, (), "populate_lic passes")])


class Options(unittest.TestCase):
    def test_a_report_that_cannot_be_written_stops_the_check_before_anything_else(self):
        scratch = tempfile.TemporaryDirectory()
        self.addCleanup(scratch.cleanup)
        scratch = Path(scratch.name)
        (scratch / "a-file").write_text("")
        (scratch / "a-directory").mkdir()
        # A work directory that the check refuses, should it get that far,
        # so that it never goes on to install anything.
        (scratch / "link").symlink_to(scratch)
        for case, report in (("under a file", scratch / "a-file" / "report.xml"),
                             ("a directory", scratch / "a-directory")):
            with self.subTest(case):
                ran = subprocess.run(
                    [sys.executable, str(CHECK / "check-yocto-layer"), "--junit", str(report),
                     "--work", str(scratch / "link" / "work"), str(scratch / "poky")],
                    stdin=subprocess.DEVNULL, capture_output=True, text=True, timeout=60, check=False)
                self.assertEqual((ran.returncode, ran.stdout), (1, ""), ran.stderr)
                self.assertRegex(ran.stderr, rf"\Acheck-yocto-layer: [^\n]*JUnit report "
                                             rf"{re.escape(str(report))}[^\n]*; give --junit [^\n]*\n\Z")
                self.assertEqual(sorted(p.name for p in scratch.iterdir()), ["a-directory", "a-file", "link"])


if __name__ == "__main__":
    unittest.main()
