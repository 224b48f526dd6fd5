"""What yocto-check/fetch-trees reads of git's answers and of its
environment: why a fetch failed, what is wrong with a tree's files, and
whether a branch that cannot be fetched may keep the commit it has.
Nothing here runs a command or touches a file, so each is tried on text
alone (yocto-check/tests/test_fetching.py)."""

import re

# The pipeline's variable that asks, as --keep-unfetched does, for the
# commit kept where a branch cannot be fetched.
KEEP_VARIABLE = "HELLOVELMORANE_KEEP_UNFETCHED"
# What the record and the messages say of a branch's tree so kept.
KEPT = "kept, not fetched"

# The lines of git's own that say why it stopped; the rest of what a fetch
# with --progress writes is its progress, cut by carriage returns.
_REASON = re.compile(r"(fatal|error|remote: (fatal|error)): ")


def keeps_unfetched(option, environment):
    """Whether a branch that cannot be fetched keeps the commit it has:
    where --keep-unfetched is given, or the variable is 1. Raises
    ValueError, saying what it takes, where the variable is anything but 1,
    0 or empty."""
    value = environment.get(KEEP_VARIABLE, "")
    if value not in ("", "0", "1"):
        raise ValueError(f"{KEEP_VARIABLE}={value!r} is neither 1, which checks the commit kept "
                         f"where a branch cannot be fetched, nor 0 or empty, which fails there; "
                         f"set it to one of those")
    return option or value == "1"


def reason(output):
    """Why git failed, from what it wrote, progress and all: its fatal and
    error lines, joined, or its last line where it wrote none; "it said
    nothing" where it wrote nothing."""
    lines = [line.strip() for line in re.split(r"[\r\n]", output) if line.strip()]
    said = [line for line in lines if _REASON.match(line)]
    return "; ".join(said or lines[-1:]) or "it said nothing"


def unclean(porcelain):
    """What `git status --porcelain -z` says of a tree whose files are not
    its commit's, in a sentence's clause: how many paths differ, and the
    first three, each changed, missing or added; None where it says
    nothing."""
    entries = porcelain.split("\0")
    paths = []
    while entries:
        entry = entries.pop(0)
        if not entry:
            continue
        state, path = entry[:2], entry[3:]
        if "R" in state or "C" in state:
            # A rename or copy: the path it came from follows.
            paths.append(f"{entries.pop(0) if entries else '?'} moved to {path}")
        elif state == "??":
            paths.append(f"{path} added")
        elif "D" in state:
            paths.append(f"{path} missing")
        else:
            paths.append(f"{path} changed")
    if not paths:
        return None
    counted = f"{len(paths)} path{'s' if len(paths) > 1 else ''} differ{'' if len(paths) > 1 else 's'}"
    more = ", ..." if len(paths) > 3 else ""
    return f"{counted} from its commit ({', '.join(paths[:3])}{more})"
