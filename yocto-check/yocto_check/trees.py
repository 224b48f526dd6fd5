"""The trees the check takes for each release, as yocto-check/data/trees.json
pins them: which to clone, from where and at which commit, where each goes,
and what the check is then given. Nothing here runs a command or touches a
file but the pins file itself, so each is tried on pins alone
(yocto-check/tests)."""

import json
import re
from pathlib import Path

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
    for tree in pins.get("linter", []):
        _check_tree(LINTER, tree, sources)
    return pins


def _check_tree(owner, tree, sources):
    if tree.get("source") not in sources:
        raise PinError(f"{owner}: tree {tree.get('source')!r} is from no source the pins file names")
    commit = tree.get("commit")
    if commit is not None and not re.fullmatch(r"[0-9a-f]{40}", commit):
        raise PinError(f"{owner}: {tree['source']}'s commit {commit!r} is not a full commit hash")
    if commit is None and not tree.get("branch"):
        raise PinError(f"{owner}: {tree['source']} is pinned to neither a commit nor a branch")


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
