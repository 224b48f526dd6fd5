"""The check's verdicts as a JUnit XML report, the form that CI engines read
(GitLab's artifacts:reports:junit): a testsuite for each tree given, in the
order given, and in it a testcase for each step, in the order the steps ran.

Like the readers, it runs no command and touches no file; check-yocto-layer
writes what report() returns (yocto-check/tests tries it).
"""

import re
import xml.etree.ElementTree as ET
from typing import NamedTuple

# The one case of a tree whose set-up failed before any step ran.
SET_UP = "set-up"
# The verdict of a step that SIGTERM or SIGINT stopped, an error of the run.
CUT = "CUT"

# What XML 1.0 cannot hold and a step's sentence may, from a log it quotes:
# control characters but tab and line ends, lone surrogates and U+FFFE/F.
UNWRITABLE = re.compile("[\x00-\x08\x0b\x0c\x0e-\x1f\ud800-\udfff\ufffe\uffff]")


class Case(NamedTuple):
    """One step's verdict, PASS, FAIL or SKIP, or CUT for the step that a
    signal stopped, with what its line said, the log that a failure names
    and how long the step took, in seconds."""
    name: str
    verdict: str
    said: str = ""
    log: object = None
    seconds: float = 0.0


class Suite(NamedTuple):
    """One tree given: its argument, its release and BitBake version where
    the check read them, its steps' cases in the order they ran, and the
    commit it was at as the check started it, and as it ended it where
    that differs (as heads.named gives them), and how its checkouts came,
    as fetch-trees recorded it."""
    argument: str
    release: object = None
    version: object = None
    cases: tuple = ()
    commit: object = None
    commit_at_end: object = None
    fetched: object = None


def set_up_failure(argument, reason):
    """The suite of a tree that the check could not set up, so that the
    report still names it: one failing case that says why."""
    return Suite(argument, cases=(Case(SET_UP, "FAIL", reason),))


def writable(text):
    """Text as XML can hold it: each character it cannot, as Python escapes it."""
    return UNWRITABLE.sub(lambda m: m.group().encode("unicode_escape").decode(), str(text))


def seconds(count):
    return f"{count:.3f}"


def testcase(parent, case, classname):
    element = ET.SubElement(parent, "testcase", name=writable(case.name), classname=classname,
                            time=seconds(case.seconds))
    if case.verdict == "PASS":
        if case.said:
            ET.SubElement(element, "system-out").text = writable(case.said)
    elif case.verdict == "SKIP":
        ET.SubElement(element, "skipped", message=writable(case.said))
    elif case.verdict == CUT:
        # Not a verdict of the step's: it was stopped before it gave one.
        ET.SubElement(element, "error", message=writable(case.said), type="cut")
    else:
        # Any other verdict is a failure, so that none passes unseen.
        failure = ET.SubElement(element, "failure", message=writable(case.said))
        failure.text = writable(case.said + (f"\nlog: {case.log}" if case.log else ""))


def report(suites):
    """The JUnit XML report of the suites, as UTF-8 bytes to write. A suite
    is named after its tree's release, and after its argument where the
    check did not get as far as the release; its properties name the tree
    as given, and the release, BitBake version, commits and how they were
    fetched where known."""
    root = ET.Element("testsuites", name="check-yocto-layer")
    totals = dict.fromkeys(("tests", "failures", "errors", "skipped"), 0)
    total_time = 0.0
    for suite in suites:
        named = suite.release or suite.argument
        counts = {"tests": len(suite.cases),
                  "failures": sum(c.verdict not in ("PASS", "SKIP", CUT) for c in suite.cases),
                  "errors": sum(c.verdict == CUT for c in suite.cases),
                  "skipped": sum(c.verdict == "SKIP" for c in suite.cases)}
        time = sum(c.seconds for c in suite.cases)
        element = ET.SubElement(root, "testsuite", name=writable(named),
                                **{k: str(n) for k, n in counts.items()}, time=seconds(time))
        properties = ET.SubElement(element, "properties")
        for name, value in (("tree", suite.argument), ("release", suite.release),
                            ("bitbake", suite.version), ("commit", suite.commit),
                            ("commit-at-end", suite.commit_at_end), ("fetched", suite.fetched)):
            if value:
                ET.SubElement(properties, "property", name=name, value=writable(value))
        classname = writable(f"check-yocto-layer.{named}")
        for case in suite.cases:
            testcase(element, case, classname)
        for key, count in counts.items():
            totals[key] += count
        total_time += time
    for key, count in totals.items():
        root.set(key, str(count))
    root.set("time", seconds(total_time))
    # Python 3.8 has no indent; there the report is the same on one line.
    if hasattr(ET, "indent"):
        ET.indent(root)
    return ET.tostring(root, encoding="utf-8", xml_declaration=True) + b"\n"
