"""The steps that take the layer from where other tools leave it: a second
builder's clone elsewhere, on the first builder's shared state; a clone
with no local branch; a copy without .git."""

import glob
import re

from yocto_check import readers
from yocto_check.project import LAYER, PROJECT
from yocto_check.readers import PN, Failure
from yocto_check.steps.common import builder_directory, built_of, clone, fail_on, head_of, use_layer


def shared_state(tree):
    """A second builder, whose clone of the project lies elsewhere, checked
    out at the same commit while its main has moved on: the recipe's
    do_compile has the same signature there, and its build comes from the
    first builder's shared state, without compiling, into a package of the
    commit checked out."""
    elsewhere = tree.dir / "elsewhere" / "HelloVelmorane"
    clone(tree, "elsewhere-clone", elsewhere, f"git checkout -q -B main {tree.revision}",
          "git commit -q --allow-empty -m 'A commit on main, after the one checked out'",
          f"git checkout -q --detach {tree.revision}")
    build_dir = tree.dir / "build-elsewhere"
    builder_directory(build_dir)
    # The first builder's configuration, with its shared state, and its
    # layers but for the project's, which is the clone's.
    layers = (tree.build_dir / "conf" / "bblayers.conf").read_text()
    (tree.dir / "bblayers-elsewhere.conf").write_text(
        re.sub(rf"{re.escape(str(tree.layer))}(?=[\s\"])", str(elsewhere / LAYER.name), layers))
    tree.bitbake_in("elsewhere-conf", " && ".join([
        f"cp {tree.build_dir}/conf/local.conf conf/local.conf",
        f"echo 'SSTATE_DIR = \"{tree.env['SSTATE_DIR']}\"' >>conf/local.conf",
        f"cp {tree.dir}/bblayers-elsewhere.conf conf/bblayers.conf"]), build_dir=build_dir)
    here, here_file = compile_signature(tree, "signature", tree.build_dir)
    there, there_file = compile_signature(tree, "signature-elsewhere", build_dir)
    if here != there:
        try:
            diff = tree.bitbake_in("signature-diff", f"bitbake-diffsigs {here_file} {there_file}")
        except Failure as failure:
            diff = str(failure)
        raise Failure(f"do_compile's signature is {here[:12]} here and {there[:12]} from the clone "
                      f"elsewhere: {(diff.strip().splitlines() or ['?'])[0]}", tree.log("signature-diff"))
    log = tree.log("build-elsewhere")
    out = tree.bitbake_in("build-elsewhere", f"bitbake {PN}", build_dir=build_dir)
    fail_on(readers.build_faults(out), log)
    ran = readers.tasks_run(out)
    if "do_compile" in ran or not any(t.endswith("_setscene") for t in ran):
        raise Failure(f"the second builder ran {', '.join(ran) or 'no task'} of {PN}, not its "
                      f"setscene tasks alone", log)
    deploy = tree.env["DEPLOY_DIR_DEB"].replace(str(tree.build_dir), str(build_dir), 1)
    version = built_of(deploy, tree.revision, log)[1]
    return f"do_compile {here[:12]} from both clones; the second ran {', '.join(ran)} into {version}"


def layouts(tree):
    """The layer in checkouts that tools other than git clone leave: with no
    local branch, HEAD on a commit that only a remote's branch holds, the
    package is of that commit; exported without .git, and then committed
    into another project's repository, every other recipe parses and this
    one is skipped with a sentence that says what to set."""
    said = []
    try:
        bare = tree.dir / "no-branch" / "HelloVelmorane"
        clone(tree, "no-branch-clone", bare, f"git checkout -q --detach {tree.revision}",
              "git commit -q --allow-empty -m 'A commit that only a remote branch holds'",
              "git update-ref refs/remotes/origin/main HEAD",
              "git for-each-ref --format='%(refname)' refs/heads | xargs -r -n 1 git update-ref -d")
        head = head_of(bare)
        use_layer(tree, bare / LAYER.name, "no-branch")
        log = tree.log("no-branch-build")
        fail_on(readers.build_faults(tree.bitbake_in("no-branch-build", f"bitbake {PN}")), log)
        said.append(f"with no local branch, {built_of(tree.env['DEPLOY_DIR_DEB'], head, log)[1]}")

        exported = tree.dir / "exported" / "HelloVelmorane"
        # Its parent is the build user's too, who makes it a repository below.
        builder_directory(exported.parent)
        builder_directory(exported)
        tree.bitbake_in("exported", f"git -C {PROJECT} archive {tree.revision} | tar -x -C {exported} && "
                        f"cp -R {LAYER}/. {exported / LAYER.name}")
        use_layer(tree, exported / LAYER.name, "exported")
        fail_on(readers.parse_faults(tree.bitbake_in("exported-parse", "rm -rf tmp/cache && bitbake -p"), skipped=True),
                tree.log("exported-parse"))
        reason = skip_reason(tree, "exported-build", "HELLOVELMORANE_GIT_URI",
                             f"without .git, bitbake {PN} does not say that the recipe was skipped and "
                             f"what to set")
        said.append(f"without .git, every other recipe parses and {PN} is skipped: {reason}")

        # The same copy, committed into a repository of another project.
        other = exported.parent
        tree.bitbake_in("copied", f"cd {other} && git init -q && git add -A && "
                        "git commit -q -m 'Another project, with a copy of the layer'")
        skip_reason(tree, "copied-build", "no git checkout of its own",
                    f"copied into another repository, bitbake {PN} does not say that the recipe "
                    f"was skipped because the repository is another's")
        said.append(f"copied into another repository, {PN} is skipped too")
    finally:
        use_layer(tree, LAYER, "layouts-restore")
    return "; ".join(said)


def compile_signature(tree, name, build_dir):
    """The task hash of the recipe's do_compile in a build directory, from
    the signature data that bitbake -S writes; and that file."""
    pattern = f"tmp*/stamps/*/{PN}/*.do_compile.sigdata.*"
    # What earlier builds wrote goes first, so that only the signature of
    # the commit checked out now is left.
    tree.bitbake_in(name, f"rm -f {pattern} && bitbake -S none {PN}", build_dir=build_dir)
    found = glob.glob(f"{build_dir}/{pattern}")
    if len(found) != 1:
        raise Failure(f"bitbake -S wrote {len(found)} signatures of {PN}'s do_compile in "
                      f"{build_dir}, not one", tree.log(name))
    return readers.signature(found[0]), found[0]


def skip_reason(tree, name, needed, failure):
    """Why BitBake skips the recipe, as bitbake PN in the log NAME says;
    raises Failure with the sentence FAILURE unless the reason says NEEDED."""
    reason = readers.skipped_reason(tree.bitbake_in(name, f"bitbake {PN}", expect_failure=True))
    if not reason or needed not in reason:
        raise Failure(failure, tree.log(name))
    return reason
