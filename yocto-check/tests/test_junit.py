"""Unit tests of the JUnit XML report of the check's verdicts
(yocto-check/yocto_check/junit.py), read back as a CI engine reads it,
with Debian's python3-junitparser.

usage: python3 -m unittest discover -s yocto-check/tests
"""

import sys
import unittest
from pathlib import Path

sys.path.insert(0, str(Path(__file__).resolve().parent.parent))

from yocto_check import junit  # noqa: E402: found through the path above

# Debian's python3-junitparser, and python3-future that it imports, lie
# where only Debian's own Python looks; the tests may run on another (a
# pyenv one, say), which looks there last, for them alone.
DEBIAN_PACKAGES = "/usr/lib/python3/dist-packages"
try:
    import junitparser
except ImportError:
    sys.path.append(DEBIAN_PACKAGES)
    try:
        import junitparser
    except ImportError:
        raise ImportError("the JUnit report's tests read it with junitparser, which is missing: "
                          "install Debian's python3-junitparser (scripts/install-test-deps "
                          "installs it), then run the tests again") from None
    finally:
        sys.path.remove(DEBIAN_PACKAGES)

SUMO_BUILD_FAILS = ("build fails: ERROR: hellovelmorane-1.0+git-r0 do_compile: "
                    "oe_runmake failed (see /w/poky-sumo-1.38.0/build.log)")
SUMO_TREE_FAILS = "no BitBake at /src/bitbake-2.18: give it as OECORE:BITBAKE"
SUMO_COMMIT = "b39f4146de84d7b36861859ec669d9c8e2ca77c6"
# An openembedded-core checkout and its bitbake checkout, as the check was
# given them, and as the first was when the check ended the tree.
WRYNOSE_COMMITS = "95f9d82214c6b0e1d5bb4ea2f1e2b8a1c3d5e7f9:c251833d2f0e4ab5c6d7e8f9a0b1c2d3e4f5a6b7"
WRYNOSE_AT_END = "35a2c6ed0a1b2c3d4e5f6a7b8c9d0e1f2a3b4c5d:c251833d2f0e4ab5c6d7e8f9a0b1c2d3e4f5a6b7"
WRYNOSE_MOVED = ("/src/openembedded-core was at 95f9d822 as the check started the tree, and is at "
                 "35a2c6ed as it ends: something else, such as another job, changed the tree")

# What the check gives for five trees, in the order of the step table:
# sumo, whose build fails, then one it cannot set up, then scarthgap,
# which passes but for a step left out as asked, then kirkstone, cut during
# its team step, then wrynose, whose checkout moved while it ran.
SUITES = [
    junit.Suite("poky-sumo", "sumo", "1.38.0", (
        junit.Case("prepare", "PASS", "Python 3.7.16 at /opt/python-3.7.16/bin/python3.7, "
                   "Python 2.7.18 as python", seconds=1.25),
        junit.Case("init", "PASS", seconds=3.5),
        junit.Case("lint", "FAIL", "give --oelint the source trees of oelint-adv, oelint-parser, "
                   "oelint-data and anytree (see /w/poky-sumo-1.38.0)",
                   Path("/w/poky-sumo-1.38.0"), 0.01),
        junit.Case("parse", "PASS", seconds=41.0),
        junit.Case("build", "FAIL", SUMO_BUILD_FAILS, Path("/w/poky-sumo-1.38.0/build.log"), 612.5),
        junit.Case("packages", "SKIP", "not run, as build did not pass"),
        junit.Case("boot", "SKIP", "not run, as packages did not pass"),
        junit.Case("broken_install", "PASS", seconds=88.0),
    ), SUMO_COMMIT),
    junit.set_up_failure("oe-core-wrynose:/src/bitbake-2.18", SUMO_TREE_FAILS),
    junit.Suite("poky-scarthgap", "scarthgap", "2.8.1", (
        junit.Case("prepare", "PASS", seconds=0.5),
        junit.Case("init", "PASS", seconds=2.0),
        junit.Case("build", "PASS", "no QA warning about the recipe", seconds=300.0),
        junit.Case("boot", "SKIP", "not run, as --no-boot asks"),
        junit.Case("sdk", "PASS", seconds=120.0),
    )),
    junit.Suite("poky-kirkstone", "kirkstone", "2.0.32", (
        junit.Case("prepare", "PASS", seconds=0.5),
        junit.Case("build", "PASS", seconds=400.0),
        junit.Case("team", junit.CUT, "cut by SIGTERM", seconds=75.5),
    ), "58f9b898da2c4e1f0a3b5d7e9f1a2b3c4d5e6f70"),
    junit.Suite("/src/openembedded-core:/src/bitbake", "wrynose", "2.18.0", (
        junit.Case("build", "PASS", seconds=300.0),
        junit.Case("tree_commits", "FAIL", WRYNOSE_MOVED),
    ), WRYNOSE_COMMITS, WRYNOSE_AT_END),
]


def parsed(suites):
    return list(junitparser.JUnitXml.fromstring(junit.report(suites)))


class Report(unittest.TestCase):
    def test_a_suite_for_each_tree_and_a_case_for_each_step_in_the_order_they_ran(self):
        read = parsed(SUITES)
        self.assertEqual([s.name for s in read], ["sumo", "oe-core-wrynose:/src/bitbake-2.18", "scarthgap",
                                                  "kirkstone", "wrynose"])
        for given, suite in zip(SUITES, read):
            with self.subTest(suite=given.argument):
                cases = list(suite)
                self.assertEqual([c.name for c in cases], [c.name for c in given.cases])
                self.assertEqual({p.name: p.value for p in suite.properties()}.get("tree"), given.argument)
                self.assertEqual({c.classname for c in cases},
                                 {f"check-yocto-layer.{given.release or given.argument}"})
                self.assertEqual([c.time for c in cases], [c.seconds for c in given.cases])
                # The counts that a CI engine shows before it reads the cases.
                self.assertEqual((suite.tests, suite.failures, suite.errors, suite.skipped),
                                 (len(cases), sum(isinstance(r, junitparser.Failure)
                                                  for c in cases for r in c.result),
                                  sum(isinstance(r, junitparser.Error) for c in cases for r in c.result),
                                  sum(c.is_skipped for c in cases)))
                self.assertAlmostEqual(suite.time, sum(c.seconds for c in given.cases))

    def test_each_verdict_as_a_ci_engine_reads_it(self):
        read = {(s.name, c.name): c for s in parsed(SUITES) for c in s}
        # (suite, case, what its result is, its message, what it printed or
        # the log that its failure's body names on a line of its own)
        for suite, case, kind, message, body in (
                ("sumo", "prepare", None, None,
                 "Python 3.7.16 at /opt/python-3.7.16/bin/python3.7, Python 2.7.18 as python"),
                ("sumo", "init", None, None, None),
                ("sumo", "build", junitparser.Failure, SUMO_BUILD_FAILS, "/w/poky-sumo-1.38.0/build.log"),
                ("sumo", "lint", junitparser.Failure, SUITES[0].cases[2].said, "/w/poky-sumo-1.38.0"),
                ("sumo", "packages", junitparser.Skipped, "not run, as build did not pass", None),
                ("sumo", "broken_install", None, None, None),
                ("scarthgap", "boot", junitparser.Skipped, "not run, as --no-boot asks", None),
                # Cut, the step gave no verdict: an error of the run, not a failure.
                ("kirkstone", "team", junitparser.Error, "cut by SIGTERM", None),
                ("wrynose", "tree_commits", junitparser.Failure, WRYNOSE_MOVED, None)):
            with self.subTest(suite=suite, case=case):
                got = read[suite, case]
                if kind is None:
                    self.assertEqual(got.result, [], "a passing step is reported as not passing")
                    self.assertEqual(got.system_out, body)
                    continue
                self.assertEqual([type(r) for r in got.result], [kind])
                self.assertEqual(got.result[0].message, message)
                if body:
                    self.assertIn(f"log: {body}", got.result[0].text.splitlines())

    def test_a_cut_counts_as_an_error_and_the_failures_as_they_were(self):
        suite = {s.name: s for s in parsed(SUITES)}["kirkstone"]
        self.assertEqual((suite.tests, suite.failures, suite.errors, suite.skipped), (3, 0, 1, 0))

    def test_each_suite_names_the_commits_of_its_tree(self):
        read = {s.name: {p.name: p.value for p in s.properties()} for s in parsed(SUITES)}
        # (suite, its commit as the check started it, and as it ended it
        # where that differs)
        for suite, commit, at_end in (
                ("sumo", SUMO_COMMIT, None),
                ("kirkstone", SUITES[3].commit, None),
                ("wrynose", WRYNOSE_COMMITS, WRYNOSE_AT_END),
                # A tree that could not be set up has no commit read.
                ("oe-core-wrynose:/src/bitbake-2.18", None, None)):
            with self.subTest(suite=suite):
                self.assertEqual((read[suite].get("commit"), read[suite].get("commit-at-end")),
                                 (commit, at_end))

    def test_a_tree_that_could_not_be_set_up_has_one_failing_case_saying_why(self):
        suite = parsed([SUITES[1]])[0]
        self.assertEqual(suite.name, "oe-core-wrynose:/src/bitbake-2.18")
        self.assertEqual([(c.name, [type(r) for r in c.result], c.result[0].message) for c in suite],
                         [(junit.SET_UP, [junitparser.Failure], SUMO_TREE_FAILS)])
        self.assertIn(SUMO_TREE_FAILS, list(suite)[0].result[0].text)
        self.assertEqual((suite.tests, suite.failures), (1, 1))

    def test_no_tree_yet_is_an_empty_report(self):
        # What the check writes before its first tree, in place of an older report.
        read = junitparser.JUnitXml.fromstring(junit.report([]))
        self.assertEqual((len(read), read.tests), (0, 0))

    def test_any_text_a_sentence_quotes_comes_through_readable(self):
        for case, said, expected in (
                ("markup", 'a line <b>&amp;</b> "quoted" \'too\'', 'a line <b>&amp;</b> "quoted" \'too\''),
                ("lines", "first\nsecond\ttabbed", "first\nsecond\ttabbed"),
                ("a terminal's colour", "\x1b[31mERROR\x1b[0m: do_compile",
                 "\\x1b[31mERROR\\x1b[0m: do_compile"),
                ("a NUL and a lone surrogate", "a\x00b\udcff", "a\\x00b\\udcff"),
                ("beyond ASCII", "Velmorane’s café", "Velmorane’s café")):
            with self.subTest(case=case):
                suites = [junit.Suite("poky", "sumo", "1.38.0", (
                    junit.Case("build", "FAIL", said, "/w/build.log"),
                    junit.Case("boot", "SKIP", said),
                    junit.Case("sdk", "PASS", said)))]
                failed, skipped, passed = parsed(suites)[0]
                self.assertEqual(failed.result[0].message, expected)
                self.assertEqual(skipped.result[0].message, expected)
                self.assertEqual(passed.system_out, expected)


if __name__ == "__main__":
    unittest.main()
