"""The last steps, which commit in a checkout of the project of their own
and build it from then on: package versions with the PR service, the
README's devtool workflow and devtool's upgrade checks."""

import glob
import shlex
import subprocess
from pathlib import Path

from yocto_check import readers
from yocto_check.project import LAYER
from yocto_check.readers import PN, Failure
from yocto_check.runner import as_builder, run_here
from yocto_check.steps.common import built_of, clone, fail_on, head_of, sorts_above, use_layer

# The README's section that the devtool step runs, and how it names the
# user's checkout of the project, which the step replaces with its own.
DEVTOOL_SECTION = "Changing the program with devtool"
CHECKOUT_PLACEHOLDER = "/path/to/HelloVelmorane"

# The devtool step's edit of the program: the greeting in the source, and
# what it finds again in the programs built.
GREETING_LINE = r'"Hello, Velmorane\n"'
EDITED_LINE = r'"Hello, Velmorane, from devtool\n"'
EDITED = b"Hello, Velmorane, from devtool"


def feed_versions(tree):
    """With the README's PR service block, two successive commits build into
    package versions that sort in their order. The commits are made in a
    checkout of the project, which the recipe builds from here on; the
    second is one whose hash sorts below the first's, so that only the
    service's count can order them. The first is new too: a commit built
    before, without the service, may come back from the build's cache with
    the version it had then."""
    block = tree.readme_feed
    if not block:
        raise Failure("the layer README has no local.conf block that sets PRSERV_HOST")
    clone(tree, "checkout", tree.checkout, f"git checkout -q -B main {tree.revision}")
    use_layer(tree, tree.checkout / LAYER.name, "checkout")
    conf = tree.dir / "feed.conf.add"
    conf.write_text(block)
    tree.bitbake_in("feed-conf", f"cat {conf} >>conf/local.conf")

    def plain(revision):
        """A commit's package version as it would be without the service."""
        return f"{readers.plain_version(tree.env['PV'])}+git0+{revision[:10]}-r0"

    def git(command):
        tree.bitbake_in("feed-commit", f"git -C {tree.checkout} {command}")

    # Two new commits on main, the second one's hash sorting below the
    # first's; a first commit whose hash is too low for any to sort below it
    # in a few tries is made anew.
    for first_try in range(1, 21):
        git(f"commit -q --allow-empty -m {shlex.quote(f'An empty commit, which no build has seen ({first_try})')}")
        first = head_of(tree.checkout)
        for number in range(1, 21):
            git(f"commit -q --allow-empty -m {shlex.quote(f'An empty commit after it ({number})')}")
            second = head_of(tree.checkout)
            git("reset -q --hard HEAD~1")
            if sorts_above(plain(first), plain(second)):
                break
        else:
            git("reset -q --hard HEAD~1")
            continue
        break
    else:
        raise Failure("no two commits, the second one's hash sorting below the first's, in 400 tries",
                      tree.log("feed-commit"))
    versions = []
    for n, head in enumerate((first, second), 1):
        git(f"reset -q --hard {head}")
        log = tree.log(f"feed-build-{n}")
        fail_on(readers.build_faults(tree.bitbake_in(f"feed-build-{n}", f"bitbake {PN}")), log)
        versions.append(built_of(tree.env["DEPLOY_DIR_DEB"], head, log)[1])
    if not sorts_above(versions[1], versions[0]):
        raise Failure(f"the second commit's package, {versions[1]}, does not sort above "
                      f"the first's, {versions[0]}", tree.log("feed-build-2"))
    tree.feed_version = versions[1]
    return f"{versions[0]}, then {versions[1]}, which sorts above it"


def devtool(tree):
    """The README's devtool workflow, block by block, as it stands but for the
    path of the checkout: modify; an edit of the greeting in the workspace;
    build and deploy-target, to a stand-in board; commit and pull into the
    checkout; reset and build. The edit reaches the board, the checkout's
    main branch and then the package, built from that branch, whose version
    sorts above the last one; the workspace's own build sorts below it."""
    staged = readers.devtool_stages(readers.readme_commands((LAYER / "README.md").read_text(), DEVTOOL_SECTION))
    source = tree.build_dir / "workspace" / "sources" / PN / "src" / "HelloVelmorane.cpp"
    received = tree.home / "board" / "received.tar"
    before = head_of(tree.checkout)
    said = {}

    def modify(log):
        if GREETING_LINE not in run_here(as_builder(["cat", str(source)])).stdout:
            raise Failure(f"devtool modify leaves no {source} with the greeting in it", log)
        def literal(text):
            return text.replace("\\", "\\\\")
        run_here(as_builder(["sed", "-i", f"s/{literal(GREETING_LINE)}/{literal(EDITED_LINE)}/",
                             str(source)]))
        if EDITED_LINE not in run_here(as_builder(["cat", str(source)])).stdout:
            raise Failure(f"the check could not edit the greeting in {source}", log)

    def deploy(log):
        if EDITED not in program_in("what the board got", received, "./usr/bin/HelloVelmorane", log):
            raise Failure("the program that devtool deploy-target sent to the board "
                          "is not the one edited in the workspace", log)
        runtime = Path(tree.env["PKGDATA_DIR"]) / "runtime" / PN
        version = readers.pkgdata_version(runtime.read_text()) if runtime.is_file() else None
        if not version or sorts_above(version, tree.feed_version):
            raise Failure(f"the workspace's build is versioned {version}, which does not sort "
                          f"below the last build of a commit, {tree.feed_version} ({runtime})", log)
        said["deploy"] = f"the board got the edited program, versioned {version}"

    def pull(log):
        head = head_of(tree.checkout)
        shown = run_here(as_builder(["git", "-C", str(tree.checkout), "show",
                                     "HEAD:src/HelloVelmorane.cpp"])).stdout
        if head == before or EDITED_LINE not in shown:
            raise Failure(f"the checkout's main ({head[:10]}) does not hold the edit", log)
        said["pull"] = f"the checkout's main holds it as {head[:10]}"

    def rebuild(log):
        deb, version = built_of(tree.env["DEPLOY_DIR_DEB"], head_of(tree.checkout), log)
        if EDITED not in program_in("the package", deb, "./usr/bin/HelloVelmorane", log):
            raise Failure(f"the package built after devtool reset, {version}, lacks the edit", log)
        if not sorts_above(version, tree.feed_version):
            raise Failure(f"the package built after devtool reset, {version}, does not sort "
                          f"above the one before it, {tree.feed_version}", log)
        said["rebuild"] = f"then the package {version}, which sorts above {tree.feed_version}"

    looks = {"modify": modify, "deploy": deploy, "pull": pull, "reset": lambda log: None,
             "rebuild": rebuild}
    try:
        for n, (block, ended) in enumerate(staged, 1):
            name = f"devtool-{n}"
            script = block.replace(CHECKOUT_PLACEHOLDER, str(tree.checkout))
            tree.bitbake_in(name, "{ set -e\n" + script + "}")
            for stage in ended:
                looks[stage](tree.log(name))
    except BaseException:
        # A workflow that stopped half way leaves the recipe building from
        # the workspace, which the steps after this one must not see; the
        # reason it stopped is what the step reports.
        if glob.glob(f"{tree.build_dir}/workspace/appends/{PN}_*.bbappend"):
            try:
                tree.bitbake_in("devtool-reset", f"devtool reset {PN}")
            except Failure:
                pass
        raise
    return ", ".join(said[s] for s in ("deploy", "pull", "rebuild"))


def upgrade_checks(tree):
    """devtool's upgrade checks say what is true of a recipe that builds the
    commit checked out: with the default source, nothing to upgrade; with
    HELLOVELMORANE_SRCREV fixed behind that commit, new commits, up to it.
    Releases whose devtool has no check-upgrade-status (sumo and thud) are
    asked latest-version only."""
    status = "check-upgrade-status" in \
        (tree.oecore / "scripts" / "lib" / "devtool" / "upgrade.py").read_text()
    head = head_of(tree.checkout)

    def ask(name, source, latest, upgrade):
        """Asks devtool's upgrade checks with a source, which must give these
        answers; returns the last one asked."""
        log = tree.log(name)
        out = tree.bitbake_in(name, f"devtool latest-version {PN}"
                              + (f" && devtool check-upgrade-status --all {PN}" if status else ""))
        found = readers.latest_version(out)
        if found != latest:
            raise Failure(f"devtool latest-version gives {found}, not {latest}, with {source}", log)
        if not status:
            return latest
        found = readers.upgrade_status(out)
        if found != upgrade:
            raise Failure(f"devtool check-upgrade-status gives {found}, not {upgrade}, with {source}", log)
        return upgrade

    def said(what, answer):
        return f"{what}: {answer[0]} {answer[1] or ''}".rstrip()

    by_default = ask("upgrade", "the default source",
                     ("version", readers.plain_version(tree.env["PV"])), ("MATCH", head))
    tree.bitbake_in("upgrade-fixed-conf",
                    f"echo 'HELLOVELMORANE_SRCREV = \"{tree.revision}\"' >>conf/local.conf")
    fixed = ask("upgrade-fixed", f"HELLOVELMORANE_SRCREV fixed at {tree.revision[:10]}",
                ("commit", head), ("new commits", head))
    return f"{said('by default', by_default)}; {said('fixed behind the commit checked out', fixed)}"


def program_in(what, archive, member, log):
    """The bytes of one file in a tar archive, or in a package's; raises
    Failure saying what holds no such file."""
    if archive.suffix == ".deb":
        tar = subprocess.run(["dpkg-deb", "--fsys-tarfile", str(archive)],
                             stdout=subprocess.PIPE, check=False).stdout
        command = ["tar", "-xOf", "-", member]
    else:
        tar = None
        command = ["tar", "-xOf", str(archive), member]
    result = subprocess.run(command, input=tar, stdout=subprocess.PIPE,
                            stderr=subprocess.DEVNULL, check=False)
    if result.returncode or not result.stdout:
        raise Failure(f"{what} ({archive}) holds no {member}", log)
    return result.stdout
