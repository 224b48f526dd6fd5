"""The commit that each checkout of a tree has checked out, read as the
check starts the tree and again as it ends it: the report names it, and a
tree that moved meanwhile fails, since its steps may each have checked
another commit (another job checked one out in the same directory).
runner.checked_out() reads them; what is here only compares, so it is
tried on commits alone (yocto-check/tests)."""


def named(commits):
    """The commits of a tree's checkouts as its report names them: joined
    by a colon, in the order of the tree's argument, OECORE:BITBAKE."""
    return ":".join(commits)


def moved(checkouts, started, ended):
    """Why a tree fails whose checkouts are not at the commits they were at
    as the check started it, in a sentence; None where each still is.
    ended holds, for each checkout, its commit, or None and what git said."""
    changes = []
    for checkout, before, (after, why) in zip(checkouts, started, ended):
        if after is None:
            changes.append(f"{checkout} was at {before} as the check started the tree, "
                           f"and git cannot say where it is as it ends ({why})")
        elif after != before:
            changes.append(f"{checkout} was at {before} as the check started the tree, "
                           f"and is at {after} as it ends")
    if not changes:
        return None
    return ("; ".join(changes) + ": something else, such as another job, changed the tree "
            "while the check ran, so its steps may not all have checked one commit; give "
            "each job a tree of its own")


def recorded(checkouts, commits, record):
    """What the record that fetch-trees --record wrote says of a tree's
    checkouts: how each came ("fetched", "kept, not fetched" with its
    commit's date, ...), for the report, and why the tree fails where a
    checkout is not at the commit recorded for it, in a sentence, or None.
    A checkout that the record does not name is left to the rest of the
    check."""
    entries = {entry.get("tree"): entry for entry in record if isinstance(entry, dict)}
    came, wrong = [], []
    for checkout, commit in zip(checkouts, commits):
        entry = entries.get(checkout.name)
        if not entry:
            continue
        how = entry.get("how", "?")
        came.append(f"{checkout.name}: {how}" + (f", {entry['commit']} of {entry['date']}"
                                                  if how == "kept, not fetched" else ""))
        if entry.get("commit") != commit:
            wrong.append(f"{checkout} is at {commit}, and fetch-trees recorded {entry.get('commit')}")
    why = ("; ".join(wrong) + ": the tree changed between its fetch and the check, so the record "
           "would name another commit than the one checked; fetch it again") if wrong else None
    return "; ".join(came) or None, why
