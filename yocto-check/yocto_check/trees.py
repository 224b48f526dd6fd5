"""The trees the check takes for each release, as yocto-check/data/trees.json
pins them: which to clone, from where and at which commit, where each goes,
and what the check is then given; and the CPython releases, with their
checksums, that the releases whose BitBake needs an older Python run on.
Nothing here runs a command or touches a file but the pins file itself, so
each is tried on pins alone (yocto-check/tests)."""

import json
import re
from pathlib import Path

from yocto_check import readers

PINS = Path(__file__).resolve().parent.parent / "data" / "trees.json"

# The names that pick sets of releases rather than one.
ALL = "all"
EVERY_CHANGE = "every-change"
# What picks the linter's trees, which no release names.
LINTER = "linter"


class PinError(Exception):
    """A pins file, or a choice of what to fetch, that cannot be used: the
    reason, in a sentence."""


def load(text):
    """The pins, read from the text of a pins file; raises PinError saying
    what is wrong where a release or tree lacks what fetching it needs."""
    try:
        pins = json.loads(text)
    except json.JSONDecodeError as error:
        raise PinError(f"the pins file is not JSON: {error}") from None
    sources = pins.get("sources", {})
    for name, source in sources.items():
        if not source.get("url") or not re.fullmatch(r"[A-Z][A-Z0-9_]*", source.get("variable", "")):
            raise PinError(f"source {name} needs a url and a variable that overrides it")
    seen = set()
    for release in pins.get("releases", []):
        name = release.get("release")
        if not name or name in seen:
            raise PinError(f"release {name!r} is unnamed or pinned twice")
        seen.add(name)
        trees = release.get("trees", [])
        if len(trees) not in (1, 2):
            raise PinError(f"{name} needs a poky tree, or an openembedded-core tree and a bitbake tree")
        for tree in trees:
            _check_tree(name, tree, sources)
        bitbake = release.get("bitbake")
        if not isinstance(bitbake, str) or not re.fullmatch(r"\d+(\.\d+)+", bitbake):
            raise PinError(f"{name} names no BitBake version, which says the Python it runs on")
    for tree in pins.get("linter", []):
        _check_tree(LINTER, tree, sources)
    _check_cpython(pins.get("cpython", {}))
    pythons(pins, pins.get("releases", []))
    return pins


def _check_tree(owner, tree, sources):
    if tree.get("source") not in sources:
        raise PinError(f"{owner}: tree {tree.get('source')!r} is from no source the pins file names")
    commit = tree.get("commit")
    if commit is not None and not re.fullmatch(r"[0-9a-f]{40}", commit):
        raise PinError(f"{owner}: {tree['source']}'s commit {commit!r} is not a full commit hash")
    if commit is None and not tree.get("branch"):
        raise PinError(f"{owner}: {tree['source']} is pinned to neither a commit nor a branch")


def _check_cpython(cpython):
    if not cpython:
        return
    if not cpython.get("url") or not re.fullmatch(r"[A-Z][A-Z0-9_]*", cpython.get("variable", "")):
        raise PinError("cpython needs a url and a variable that overrides it")
    majors = set()
    for pinned in cpython.get("versions", []):
        version = pinned.get("version")
        if not isinstance(version, str) or not re.fullmatch(r"\d+\.\d+\.\d+", version):
            raise PinError(f"cpython: {version!r} is not a release's version, MAJOR.MINOR.MICRO")
        if not re.fullmatch(r"[0-9a-f]{64}", str(pinned.get("sha256"))):
            raise PinError(f"cpython {version}'s sha256 {pinned.get('sha256')!r} "
                           "is not 64 hexadecimal digits")
        major = version.split(".")[0]
        if major in majors:
            raise PinError(f"cpython pins two releases of Python {major}, where the check takes one")
        majors.add(major)


def release_names(pins, which=ALL):
    """The releases that a set's name picks, in the pins' order."""
    return [r["release"] for r in pins["releases"] if which == ALL or r["every_change"]]


def chosen(pins, names):
    """The releases, and whether the linter's trees, that names pick: each a
    release, every-change, all or linter; raises PinError for any other."""
    known = release_names(pins)
    releases, linter = [], False
    for name in names:
        if name == LINTER:
            linter = True
            continue
        if name in (ALL, EVERY_CHANGE):
            picked = release_names(pins, name)
        elif name in known:
            picked = [name]
        else:
            raise PinError(f"no release {name} is pinned; the pins name {', '.join(known)}, "
                           f"and {EVERY_CHANGE}, {ALL} and {LINTER} pick sets")
        releases += [r for r in picked if r not in releases]
    return [r for r in pins["releases"] if r["release"] in releases], linter


def url(pins, source, environment):
    """Where a source is cloned from: the variable that the pins name for it,
    where it is set, or the pinned address."""
    entry = pins["sources"][source]
    return environment.get(entry["variable"]) or entry["url"]


def directory(release, tree):
    """The name of a release's tree in the trees' directory."""
    return f"{tree['source']}-{release}"


def check_argument(into, release):
    """What check-yocto-layer takes for a release fetched into a directory:
    a poky tree, or OECORE:BITBAKE."""
    return ":".join(str(Path(into) / directory(release["release"], t)) for t in release["trees"])


def python_path(into, pins):
    """The Python path of the linter's trees fetched into a directory, as
    check-yocto-layer's --oelint takes it."""
    return ":".join(str(Path(into) / tree["source"] / tree.get("python_path", ""))
                    .rstrip("/") for tree in pins["linter"])


def pythons(pins, releases):
    """The CPython releases that the releases' BitBake runs on, each as the
    pins hold it (its version and sha256), Python 3 first; none where every
    one runs on the machine's own Python. Raises PinError where no pinned
    release fits a BitBake."""
    needed = []
    for release in releases:
        needs = readers.interpreters(release["bitbake"])
        if not needs:
            continue
        span, two = needs
        for major, within in [(3, span)] + ([(2, ("2.7", "2.7"))] if two else []):
            pinned = next((p for p in pins.get("cpython", {}).get("versions", [])
                           if p["version"].split(".")[0] == str(major)), None)
            if not pinned or not readers.within(".".join(pinned["version"].split(".")[:2]), within):
                wanted = f"{within[0]} to {within[1]}" if within[0] != within[1] else within[0]
                raise PinError(f"{release['release']}'s BitBake {release['bitbake']} needs Python "
                               f"{wanted}, and cpython pins "
                               f"{pinned['version'] if pinned else f'no Python {major}'}")
            if pinned not in needed:
                needed.append(pinned)
    return needed


def cpython_source(pins, version, environment):
    """Where a pinned CPython release's source is downloaded from: the
    address, under the base that the pins' variable gives where it is set,
    or the pinned one, laid out as CPython's own release tree is
    (BASE/VERSION/Python-VERSION.tar.xz), and the file's name. A base that
    is a directory's path is a file address."""
    cpython = pins["cpython"]
    base = environment.get(cpython["variable"]) or cpython["url"]
    if base.startswith("/"):
        base = f"file://{base}"
    name = f"Python-{version}.tar.xz"
    return f"{base.rstrip('/')}/{version}/{name}", name
