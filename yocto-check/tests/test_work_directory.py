"""Unit tests of what the check leaves in a tree's directory when the tree
is done (yocto-check/yocto_check/work_directory.py).

usage: python3 -m unittest discover -s yocto-check/tests
"""

import sys
import tempfile
import unittest
from pathlib import Path

HERE = Path(__file__).resolve().parent
sys.path.insert(0, str(HERE.parent))

from yocto_check import work_directory  # noqa: E402: found through the path above


class Leave(unittest.TestCase):
    def setUp(self):
        scratch = tempfile.TemporaryDirectory()
        self.addCleanup(scratch.cleanup)
        self.scratch = Path(scratch.name)
        # What the check must never reach through a link in a tree's directory.
        self.outside = self.scratch / "outside"
        self.outside.mkdir()
        (self.outside / "kept").write_text("not the check's\n")
        self.tree = self.scratch / "poky-scarthgap-2.8.1"
        (self.tree / "build" / "tmp" / "work").mkdir(parents=True)
        (self.tree / "build" / "tmp" / "work" / "big").write_bytes(b"\0" * 4096)
        (self.tree / "build" / "tmp" / "to-outside").symlink_to(self.outside)
        (self.tree / "checkout").mkdir()
        (self.tree / "build.log").write_text("NOTE: Tasks Summary\n")
        (self.tree / "feed.conf.add").write_text('PRSERV_HOST = "localhost:0"\n')
        (self.tree / "outside-link").symlink_to(self.outside)

    def test_a_tree_that_passed_keeps_its_logs_and_loses_its_builds(self):
        said = work_directory.leave(self.tree, passed=True)
        self.assertEqual(sorted(p.name for p in self.tree.iterdir()),
                         ["build.log", "feed.conf.add", "outside-link"])
        self.assertIn("are removed", said)
        self.assertEqual((self.outside / "kept").read_text(), "not the check's\n")

    def test_a_tree_that_failed_keeps_everything_and_says_how_much(self):
        said = work_directory.leave(self.tree, passed=False)
        self.assertTrue((self.tree / "build" / "tmp" / "work" / "big").exists())
        self.assertTrue((self.tree / "checkout").is_dir())
        self.assertRegex(said, r"keeps the failed tree's logs and builds, \d+ MB")

    def test_the_logs_are_copied_without_the_builds_or_what_a_link_reaches(self):
        into = self.scratch / "reports" / "logs"
        (into / self.tree.name).mkdir(parents=True)
        (into / self.tree.name / "stale.log").write_text("from an earlier run\n")
        copy = work_directory.copy_logs(self.tree, into)
        self.assertEqual(copy, into / self.tree.name)
        self.assertEqual(sorted(p.name for p in copy.iterdir()), ["build.log", "feed.conf.add"])
        self.assertEqual((copy / "build.log").read_text(), "NOTE: Tasks Summary\n")


if __name__ == "__main__":
    unittest.main()
