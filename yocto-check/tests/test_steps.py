"""Unit tests of how the check runs a tree's steps and gives their verdicts
(yocto-check/yocto_check/steps/__init__.py's check_tree), on a stand-in
step table and a tree that is a git repository made here: a tree that
another job moves while the steps run fails, saying so; a step cut by a
signal is reported as cut, after the steps that ended.

usage: python3 -m unittest discover -s yocto-check/tests
"""

import contextlib
import io
import subprocess
import sys
import tempfile
import unittest
from pathlib import Path
from types import SimpleNamespace
from unittest import mock

sys.path.insert(0, str(Path(__file__).resolve().parent.parent))

from yocto_check import junit, steps  # noqa: E402: found through the path above
from yocto_check.processes import Cut  # noqa: E402
from yocto_check.runner import checked_out  # noqa: E402


def git(directory, *arguments):
    subprocess.run(["git", "-C", str(directory), "-c", "user.name=test", "-c", "user.email=test@localhost",
                    *arguments], stdout=subprocess.DEVNULL, check=True)


def passes(tree):
    return "passes"


def another_job_checks_out(tree):
    """What another job's fetch does to a tree that the check reads."""
    git(tree.checkouts[0], "commit", "-q", "--allow-empty", "-m", "another job's")


def cut_by_sigterm(tree):
    raise Cut("SIGTERM")


def skipped(tree):
    raise AssertionError("a step after the cut one ran")


class CheckTree(unittest.TestCase):
    def setUp(self):
        """A tree of one checkout, at a commit of its own, as Tree reads it."""
        scratch = tempfile.TemporaryDirectory()
        self.addCleanup(scratch.cleanup)
        checkout = Path(scratch.name) / "poky"
        checkout.mkdir()
        git(checkout, "init", "-q")
        git(checkout, "commit", "-q", "--allow-empty", "-m", "pinned")
        self.tree = SimpleNamespace(argument=str(checkout), dir=Path(scratch.name), release="kirkstone",
                                    version="2.0.32", checkouts=(checkout,),
                                    commits=(checked_out(checkout)[0],),
                                    log=lambda name: Path(scratch.name) / f"{name}.log")

    def check(self, table):
        out = io.StringIO()
        with mock.patch.object(steps, "STEPS", tuple((step, (), None) for step in table)), \
                contextlib.redirect_stdout(out), contextlib.redirect_stderr(io.StringIO()):
            try:
                return steps.check_tree(self.tree), out.getvalue()
            except Cut as cut:
                return cut, out.getvalue()

    def test_the_tree_passes_where_it_stays_and_fails_where_another_job_moves_it(self):
        # (what, the steps, whether the tree passes, the commits' case's
        # verdict, what the tree's line says)
        for what, table, passed, verdict, line in (
                ("it stays", (passes, passes), True, "PASS", "all 2 steps run pass, on "),
                ("another job moves it", (passes, another_job_checks_out, passes), False, "FAIL",
                 "the tree moved under its steps (tree_commits)")):
            with self.subTest(what=what):
                self.setUp()  # each row on a fresh tree
                (tree_passed, cases), out = self.check(table)
                self.assertEqual(tree_passed, passed)
                self.assertEqual([c.name for c in cases][-1], steps.COMMITS)
                self.assertEqual(cases[-1].verdict, verdict)
                self.assertIn(line, out.splitlines()[-1])
                moved_to = checked_out(self.tree.checkouts[0])[0]
                if passed:
                    self.assertIsNone(self.tree.moved_to)
                else:
                    self.assertEqual(self.tree.moved_to, moved_to)
                    self.assertIn(f"is at {moved_to} as it ends", cases[-1].said)

    def test_a_cut_step_is_reported_as_cut_after_those_that_ended(self):
        cut, out = self.check((passes, cut_by_sigterm, skipped))
        self.assertIsInstance(cut, Cut)
        self.assertEqual([(c.name, c.verdict, c.said) for c in cut.cases],
                         [("passes", "PASS", "passes"), ("cut_by_sigterm", junit.CUT, "cut by SIGTERM")])
        self.assertEqual(out.splitlines()[-1], f"CUT: {self.tree.argument}: cut_by_sigterm: cut by SIGTERM")


if __name__ == "__main__":
    unittest.main()
