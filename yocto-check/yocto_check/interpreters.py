"""The interpreters that a tree's BitBake needs: the one given, which must
fit, or the newest that fits on PATH or under pyenv. Which release needs
which is readers.INTERPRETERS."""

import glob
import os
import re
import shutil

from yocto_check import readers
from yocto_check.readers import Failure
from yocto_check.runner import run_here


def probe(interpreter):
    """An interpreter's version (major.minor), the path it runs from and its
    home; None if it does not run. A pyenv shim names the interpreter it
    runs, which the build user can run without pyenv."""
    found = run_here([interpreter, "-c", "import sys; print('%d.%d' % sys.version_info[:2]); "
                      "print(sys.executable); print(sys.prefix)"])
    fields = found.stdout.split("\n")
    if found.returncode or len(fields) < 3 or not all(fields[:3]):
        return None
    return fields[0], os.path.realpath(fields[1]), fields[2]


def find_python(major, span):
    """A Python of a major version within a span, on PATH or under pyenv, the
    newest first: its probe, or None."""
    candidates = []
    for directory in os.environ.get("PATH", "").split(os.pathsep):
        candidates += glob.glob(os.path.join(directory, f"python{major}.*"))
    root = run_here(["pyenv", "root"]).stdout.strip() if shutil.which("pyenv") else ""
    if root:
        candidates += glob.glob(f"{root}/versions/*/bin/python{major}")
    found = []
    for candidate in candidates:
        if re.fullmatch(r"python\d(\.\d+)?", os.path.basename(candidate)) and \
                os.access(candidate, os.X_OK) and (p := probe(candidate)) and readers.within(p[0], span):
            found.append(p)
    return max(found, key=lambda p: [int(n) for n in p[0].split(".")], default=None)


def interpreter(given, option, major, span, needed_by):
    """The probe of the interpreter given with an option, which must lie in
    the span, or of one found; raises Failure saying what to give."""
    wanted = f"Python {span[0]} to {span[1]}" if span[0] != span[1] else f"Python {span[0]}"
    if given:
        found = probe(given)
        if not found:
            raise Failure(f"{option} {given} does not run; give {wanted}")
        if not readers.within(found[0], span):
            raise Failure(f"{needed_by} needs {wanted}, and {option} {given} is Python {found[0]}")
        return found
    found = find_python(major, span)
    if not found:
        raise Failure(f"{needed_by} needs {wanted}, and none is on PATH or under pyenv: "
                      f"give it with {option}")
    return found
