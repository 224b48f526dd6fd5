"""The check's steps on one tree, in the order they run, and what each
proves as --help states it.

Each step takes the tree, writes its own log (named after the step where it
has one) and raises Failure with the reason when a clause does not hold;
what it returns is said on its PASS line.
"""

import time

from yocto_check import heads, junit, readers
from yocto_check.processes import Cut
from yocto_check.runner import checked_out, say
from yocto_check.steps.boot import boot
from yocto_check.steps.build import broken_install, build, packages, sdk, standins, versions, wrong_checksum
from yocto_check.steps.build_directory import init, prepare
from yocto_check.steps.commits import devtool, feed_versions, upgrade_checks
from yocto_check.steps.layer import busybox_config, environment, licence, lint, parse, unpack, yocto_check_layer
from yocto_check.steps.layouts import layouts, shared_state
from yocto_check.steps.reproducible import reproducible
from yocto_check.steps.team import hash_equivalence, team

# The case, after the steps, that the tree stayed at its commits; and what
# names a cut that came as one step had ended and the next not begun.
COMMITS = "tree_commits"
BETWEEN = "between_steps"

# Each step, the steps it needs to have passed, and the clause of the help
# that it proves, or None where another step's clause covers it: a step
# whose needs did not all pass is not run, and the others still are.
STEPS = (
    (prepare, (), None),
    (init, (prepare,),
     "the layer README's local.conf blocks for the tree's release are appended "
     "to local.conf as they stand, and take effect"),
    (lint, (),
     "oelint-adv, from the source trees that --oelint gives, finds nothing in "
     "the recipe or conf/layer.conf for the tree's release, told of the "
     "variables in meta-hellovelmorane/oelint.constants.json, but what they "
     "suppress"),
    (yocto_check_layer, (init,),
     "yocto-check-layer passes the layer, where the tree has it"),
    (parse, (init,),
     "every recipe parses with no error and no warning that names the layer"),
    (environment, (parse,),
     "bitbake -e shows the commit that the project has checked out as the "
     "source, that revision in the version and the three packages; the "
     "README's blocks for any release (choosing another source) take effect "
     "too"),
    (unpack, (environment,),
     "fetch and unpack leave the committed source in S"),
    (licence, (parse,),
     "populate_lic passes"),
    (busybox_config, (),
     "the release's BusyBox enables every applet and feature that the "
     "on-target test needs (scripts/data/busybox.config)"),
    (standins, (environment,), None),
    (build, (standins,),
     "bitbake hellovelmorane builds and packages the recipe, with stand-ins "
     "for what cannot be built offline (yocto-check/standins), with no error "
     "and no QA warning about it"),
    (packages, (build,),
     "each package's file list is shown, and the program, manual page, "
     "on-target test and debug file are where they belong, the test package "
     "pulls in the program, and the packaged program keeps the ELF contract "
     "(tests/elf-contract)"),
    (versions, (packages,),
     "bitbake -s, the package, buildhistory and, where the release writes "
     "them, the SPDX documents give the version that bitbake -e shows"),
    (reproducible, (packages,),
     "two fresh builds of the commit checked out, in other directories at "
     "other times with no shared state, give the same packages byte for "
     "byte; where they differ, diffoscope names the first difference, as "
     "it does for a recipe that records the date of its build "
     "(yocto-check/standins/meta-build-date)"),
    # Before the broken builds, which take the packages' place.
    (boot, (packages,),
     "the packages boot on an emulated ARM kernel, with the stand-ins' C "
     "library, and their test passes there (tests/boot-arm), unless --no-boot"),
    (broken_install, (standins,),
     "a recipe that installs a file no package ships fails packaging QA"),
    (wrong_checksum, (standins,),
     "a recipe with a wrong licence checksum fails populate_lic"),
    (sdk, (build,),
     "an SDK user's build, with the tree's OEToolchainConfig.cmake and an "
     "SDK's environment, builds the program with the tests off and on"),
    (shared_state, (build,),
     "a second builder, with a clone of the project elsewhere detached at the "
     "same commit while its main has moved on, computes the same signature "
     "for the recipe's do_compile, and builds a package of that commit from "
     "the first builder's shared state without compiling"),
    (team, (build,),
     "with the README's blocks for more than one machine and the tree's own "
     "bitbake-prserv and bitbake-hashserv on loopback, two builders whose "
     "clones lie apart build three commits, in turn, into versions that sort "
     "in commit order though hashes alone would not; the second builds the "
     "first's commit from the shared-state mirror without compiling, into the "
     "same package; with the PR server stopped, a build fails with BitBake's "
     "error (sumo to dunfell: builds nothing, and restarts its server, which "
     "stops with that error, until the step stops it) and adds no package "
     "that sorts below those built; with a PR server of its own, the second "
     "builder's next commit sorts below the last, out of commit order"),
    (hash_equivalence, (team,),
     "those builders reported their tasks to the shared hash-equivalence "
     "server, where the release has one that its BitBake asks"),
    (layouts, (build,),
     "with the layer in a clone that has no local branch, the package is of "
     "the commit checked out; with it in a copy without .git, and then with "
     "that copy committed into another project's repository, every other "
     "recipe parses and this one is skipped, saying what to set"),
    # Last, as they build a checkout of their own from here on.
    (feed_versions, (build,),
     "with the README's PR service block, two successive commits of a "
     "checkout of the project, whose layer the build then takes, build into "
     "package versions that sort in their order"),
    (devtool, (feed_versions,),
     "the README's devtool workflow, run as it stands, brings an edit made in "
     "the workspace to a stand-in board, into the checkout's main and then "
     "into the package that the recipe builds after devtool reset"),
    (upgrade_checks, (feed_versions,),
     "devtool latest-version and check-upgrade-status say that the default "
     "source is up to date, and that a fixed HELLOVELMORANE_SRCREV behind the "
     "commit checked out has new commits"),
)


def check_tree(tree):
    """Every step on one tree, each reporting on its own line, and then
    whether the tree is still at the commits it was at as they started;
    whether all passed, but for those skipped, whose SKIP lines say why, and
    each step's verdict as a case of the JUnit report, in the order they
    ran, with the commits' case last. A cut raises Cut, with the cases so
    far and the cut step's CUT case."""
    skipped = set()
    # What attempt gave of each step that ran: the log a failure names, and
    # how long it took.
    ran = {}
    # What runs, and since when.
    running = []

    def run(step):
        say(f"{tree.argument}: {step.__name__}")
        log = tree.log(step.__name__)
        started = time.monotonic()
        running[:] = [step.__name__, started]
        verdict, said, named = readers.attempt(step.__name__, lambda: step(tree),
                                               lambda: log if log.exists() else tree.dir)
        running.clear()
        ran[step] = named, time.monotonic() - started
        if verdict == "SKIP":
            skipped.add(step)
        return verdict, said
    failed = []
    cases = []
    try:
        for step, verdict, said in readers.verdicts(((step, needs) for step, needs, _ in STEPS), run):
            print(f"{verdict}: {tree.argument}: {step.__name__}{': ' + said if said else ''}", flush=True)
            cases.append(junit.Case(step.__name__, verdict, said, *ran.get(step, (None, 0.0))))
            if verdict != "PASS" and step not in skipped:
                failed.append(step.__name__)
        running[:] = [COMMITS, time.monotonic()]
        ended = [checked_out(checkout) for checkout in tree.checkouts]
        moved = heads.moved(tree.checkouts, tree.commits, ended)
    except Cut as cut:
        name, started = running or [BETWEEN, time.monotonic()]
        print(f"{junit.CUT}: {tree.argument}: {name}: {cut}", flush=True)
        cut.cases = tuple(cases) + (junit.Case(name, junit.CUT, str(cut), None, time.monotonic() - started),)
        raise
    print(f"{'FAIL' if moved else 'PASS'}: {tree.argument}: {COMMITS}: "
          f"{moved or 'at ' + heads.named(tree.commits) + ' as the steps started and as they ended'}",
          flush=True)
    cases.append(junit.Case(COMMITS, "FAIL" if moved else "PASS", moved or ""))
    tree.moved_to = heads.named(commit or "unknown" for commit, _ in ended) if moved else None
    what = f"{tree.release}, BitBake {tree.version}"
    if failed or moved:
        why = ([f"{len(failed)} of {len(STEPS)} steps did not pass ({', '.join(failed)})"] if failed else []) + \
            ([f"the tree moved under {'them' if failed else 'its steps'} ({COMMITS})"] if moved else [])
        print(f"FAIL: {tree.argument}: {what}: {', and '.join(why)}; logs in {tree.dir}", flush=True)
        return False, cases
    left = (f" ({', '.join(s.__name__ for s in skipped)} skipped, as said above)" if skipped else "")
    print(f"PASS: {tree.argument}: {what}: all {len(STEPS) - len(skipped)} steps run pass{left}, "
          f"on {heads.named(tree.commits)}; logs in {tree.dir}", flush=True)
    return True, cases
