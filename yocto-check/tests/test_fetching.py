"""Unit tests of what fetch-trees reads of git and its environment
(yocto-check/yocto_check/fetching.py).

usage: python3 -m unittest discover -s yocto-check/tests
"""

import sys
import unittest
from pathlib import Path

sys.path.insert(0, str(Path(__file__).resolve().parent.parent))

from yocto_check import fetching  # noqa: E402: found through the path above

# What git fetch --progress wrote, as git 2.39 writes it, where it failed.
NOT_OUR_REF = ("fatal: git upload-pack: not our ref 0123456789012345678901234567890123456789\n"
               "fatal: remote error: upload-pack: not our ref 0123456789012345678901234567890123456789\n")
LOCKED = ("fatal: Unable to create '/srv/trees/poky.git/shallow.lock': File exists.\n\n"
          "Another git process seems to be running in this repository, e.g.\n"
          "an editor opened by 'git commit'. Please make sure all processes\n"
          "are terminated then try again. If it still fails, a git process\n"
          "may have crashed in this repository earlier:\n"
          "remove the file manually to continue.\n")
CUT_AFTER_PROGRESS = ("remote: Enumerating objects: 4128, done.\n"
                      "remote: Counting objects:  12% (496/4128)\rremote: Counting objects: 100% (4128/4128), done.\n"
                      "Receiving objects:  37% (1528/4128), 3.21 MiB | 1.02 MiB/s\r"
                      "error: RPC failed; curl 18 transfer closed with outstanding read data remaining\n"
                      "error: 4563 bytes of body are still expected\n"
                      "fetch-pack: unexpected disconnect while reading sideband packet\n"
                      "fatal: early EOF\n"
                      "fatal: fetch-pack: invalid index-pack output\n")


class Reason(unittest.TestCase):
    def test_what_git_said_is_its_fatal_and_error_lines_without_its_progress(self):
        for output, said in (
                (NOT_OUR_REF, "fatal: git upload-pack: not our ref 0123456789012345678901234567890123456789; "
                              "fatal: remote error: upload-pack: not our ref "
                              "0123456789012345678901234567890123456789"),
                (LOCKED, "fatal: Unable to create '/srv/trees/poky.git/shallow.lock': File exists."),
                (CUT_AFTER_PROGRESS, "error: RPC failed; curl 18 transfer closed with outstanding read data "
                                     "remaining; error: 4563 bytes of body are still expected; "
                                     "fatal: early EOF; fatal: fetch-pack: invalid index-pack output"),
                ("ssh: connect to host example.org port 22: Connection refused\r\n",
                 "ssh: connect to host example.org port 22: Connection refused"),
                ("", "it said nothing")):
            with self.subTest(said=said):
                self.assertEqual(fetching.reason(output), said)


class Unclean(unittest.TestCase):
    def test_each_path_git_status_shows_is_named_changed_missing_or_added(self):
        for porcelain, said in (
                ("", None),
                (" D bitbake/bin/bitbake\0", "1 path differs from its commit (bitbake/bin/bitbake missing)"),
                (" M meta/conf/bitbake.conf\0?? meta/recipes-x/x.bbappend\0D  oe-init-build-env\0",
                 "3 paths differ from its commit (meta/conf/bitbake.conf changed, "
                 "meta/recipes-x/x.bbappend added, oe-init-build-env missing)"),
                # A rename carries the path it came from, which is no entry
                # of its own; a name may hold a space or an arrow.
                ("R  new name -> x\0old name\0 M a\0 M b\0 D c\0",
                 "4 paths differ from its commit (old name moved to new name -> x, a changed, "
                 "b changed, ...)")):
            with self.subTest(porcelain=porcelain):
                self.assertEqual(fetching.unclean(porcelain), said)


class KeepUnfetched(unittest.TestCase):
    def test_the_option_or_the_variable_at_1_keeps_and_nothing_else_does(self):
        for option, environment, keeps in (
                (False, {}, False),
                (False, {fetching.KEEP_VARIABLE: ""}, False),
                (False, {fetching.KEEP_VARIABLE: "0"}, False),
                (False, {fetching.KEEP_VARIABLE: "1"}, True),
                (True, {}, True),
                (True, {fetching.KEEP_VARIABLE: "0"}, True)):
            with self.subTest(option=option, environment=environment):
                self.assertIs(fetching.keeps_unfetched(option, environment), keeps)

    def test_a_value_it_cannot_read_is_refused_rather_than_taken_either_way(self):
        for value in ("yes", "true", " 1", "2"):
            with self.subTest(value=value):
                with self.assertRaisesRegex(ValueError, f"^{fetching.KEEP_VARIABLE}='{value}' is neither 1"):
                    fetching.keeps_unfetched(True, {fetching.KEEP_VARIABLE: value})


if __name__ == "__main__":
    unittest.main()
