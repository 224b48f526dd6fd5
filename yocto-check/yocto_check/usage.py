"""The check's --help: the clauses that its steps prove, each as the step
table states it, in the order the steps run, set into the rest of the help
where it has a line that says {clauses}."""

import textwrap

MARKER = "{clauses}"
# The help's width: the clauses' lines are at most this long.
WIDTH = 76


def clauses(steps):
    """The clauses of steps, given as (step, needs, clause) where a step
    with no clause of its own has None: each a dash item of its own lines,
    ending in a semicolon, and the last in a full stop."""
    stated = [clause for _, _, clause in steps if clause]
    return "\n".join(
        textwrap.fill(clause + (";" if n < len(stated) else "."), WIDTH,
                      initial_indent="  - ", subsequent_indent="    ",
                      break_on_hyphens=False, break_long_words=False)
        for n, clause in enumerate(stated, 1))


def epilog(text, steps):
    """The text with its one line that says {clauses} replaced by the
    steps' clauses; raises ValueError, saying what to write, if the text
    has no such line or more than one."""
    lines = text.split("\n")
    if lines.count(MARKER) != 1:
        raise ValueError(f"the help has {lines.count(MARKER)} lines that say {MARKER}, not one: "
                         f"write it once, on a line of its own, where the steps' clauses go")
    return "\n".join(clauses(steps) if line == MARKER else line for line in lines)
