"""Unit tests of how the check reads the commit of each checkout of a tree
(yocto-check/yocto_check/runner.py's checked_out, on git repositories made
here) and tells a tree that moved while it ran (yocto_check/heads.py).

usage: python3 -m unittest discover -s yocto-check/tests
"""

import subprocess
import sys
import tempfile
import unittest
from pathlib import Path

sys.path.insert(0, str(Path(__file__).resolve().parent.parent))

from yocto_check import heads  # noqa: E402: found through the path above
from yocto_check.runner import checked_out  # noqa: E402

POKY = Path("/w/poky")
OECORE = Path("/w/openembedded-core")
BITBAKE = Path("/w/bitbake")
A = "95f9d82214c6b0e1d5bb4ea2f1e2b8a1c3d5e7f9"
B = "35a2c6ed0a1b2c3d4e5f6a7b8c9d0e1f2a3b4c5d"
C = "c251833d2f0e4ab5c6d7e8f9a0b1c2d3e4f5a6b7"


def git(directory, *arguments):
    return subprocess.run(["git", "-C", str(directory), "-c", "user.name=test",
                           "-c", "user.email=test@localhost", *arguments],
                          stdout=subprocess.PIPE, stderr=subprocess.STDOUT, text=True, check=True).stdout.strip()


class CheckedOut(unittest.TestCase):
    def setUp(self):
        scratch = tempfile.TemporaryDirectory()
        self.addCleanup(scratch.cleanup)
        self.scratch = Path(scratch.name)

    def test_the_commit_a_checkout_is_at_as_it_moves(self):
        tree = self.scratch / "poky"
        tree.mkdir()
        git(tree, "init", "-q")
        git(tree, "commit", "-q", "--allow-empty", "-m", "first")
        first = git(tree, "rev-parse", "HEAD")
        self.assertEqual(checked_out(tree), (first, None))
        # Another job checks out another commit in the same directory.
        git(tree, "commit", "-q", "--allow-empty", "-m", "second")
        git(tree, "checkout", "-q", "--detach", "HEAD")
        self.assertEqual(checked_out(tree), (git(tree, "rev-parse", "HEAD"), None))
        self.assertNotEqual(checked_out(tree)[0], first)

    def test_no_commit_where_git_cannot_tell_and_git_says_why(self):
        # A copy without .git, a repository with no commit yet, nothing.
        (self.scratch / "copy").mkdir()
        (self.scratch / "unborn").mkdir()
        git(self.scratch / "unborn", "init", "-q")
        # (the directory, what git's reason holds)
        for name, why in (("copy", "not a git repository"), ("unborn", "status 1"),
                          ("missing", "cannot change to")):
            with self.subTest(directory=name):
                commit, said = checked_out(self.scratch / name)
                self.assertIsNone(commit)
                self.assertIn(why, said)


class Moved(unittest.TestCase):
    def test_a_tree_fails_only_where_a_checkout_is_not_where_it_was(self):
        # (what, the checkouts, their commits as the tree started, as read
        # as it ends, what the sentence names, or None where the tree stays)
        for what, checkouts, started, ended, names in (
                ("poky stays", (POKY,), (A,), ((A, None),), None),
                ("both checkouts stay", (OECORE, BITBAKE), (A, C), ((A, None), (C, None)), None),
                ("poky moves", (POKY,), (A,), ((B, None),),
                 [f"{POKY} was at {A} as the check started the tree, and is at {B} as it ends"]),
                ("bitbake alone moves", (OECORE, BITBAKE), (A, C), ((A, None), (B, None)),
                 [f"{BITBAKE} was at {C}", f"is at {B}"]),
                ("both move", (OECORE, BITBAKE), (A, C), ((B, None), (A, None)),
                 [f"{OECORE} was at {A}", f"{BITBAKE} was at {C}"]),
                ("poky is gone", (POKY,), (A,), ((None, "fatal: cannot change to '/w/poky'"),),
                 [f"{POKY} was at {A}", "git cannot say where it is as it ends "
                  "(fatal: cannot change to '/w/poky')"])):
            with self.subTest(what=what):
                said = heads.moved(checkouts, started, ended)
                if names is None:
                    self.assertIsNone(said)
                    continue
                for name in names + ["another job"]:
                    self.assertIn(name, said)
                # A checkout that stayed is not blamed.
                for checkout, before, (after, _) in zip(checkouts, started, ended):
                    if after == before:
                        self.assertNotIn(str(checkout), said)


class Recorded(unittest.TestCase):
    RECORD = [{"tree": "openembedded-core-master", "commit": A, "how": "kept, not fetched",
               "date": "2027-01-04T02:25:40+00:00"},
              {"tree": "bitbake-master", "commit": B, "how": "fetched", "date": "2027-01-03T10:00:00+00:00"}]

    def test_how_each_checkout_came_and_a_kept_branch_with_its_commit_and_date(self):
        came, why = heads.recorded((OECORE.parent / "openembedded-core-master", BITBAKE.parent / "bitbake-master"),
                                   (A, B), self.RECORD)
        self.assertEqual(came, f"openembedded-core-master: kept, not fetched, {A} of 2027-01-04T02:25:40+00:00; "
                               "bitbake-master: fetched")
        self.assertIsNone(why)

    def test_a_checkout_not_at_its_recorded_commit_fails_the_tree(self):
        _, why = heads.recorded((OECORE.parent / "openembedded-core-master",), (C,), self.RECORD)
        self.assertIn(f"is at {C}, and fetch-trees recorded {A}", why)

    def test_a_tree_the_record_does_not_name_is_left_alone(self):
        self.assertEqual(heads.recorded((POKY,), (A,), self.RECORD), (None, None))


if __name__ == "__main__":
    unittest.main()
