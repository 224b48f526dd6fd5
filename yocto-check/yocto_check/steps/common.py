"""What several steps do on the way: fail with the faults found, check the
ELF contract, read a checkout's commit and the package built of it, and
give the build another checkout of the project's layer."""

import glob
import shlex
from pathlib import Path

from yocto_check.project import LAYER, PROJECT
from yocto_check.readers import PN, Failure
from yocto_check.runner import as_builder, build_user, run_here
from yocto_check.work_directory import make_directory


def fail_on(faults, log):
    """Raises Failure with every fault found, and the log to read."""
    if faults:
        raise Failure("; ".join(faults), log)


def elf_contract(what, binary, mode, log):
    """The ELF contract on a binary, in one of tests/elf-contract's modes;
    raises Failure with the first clause that fails."""
    contract = run_here([str(PROJECT / "tests" / "elf-contract")] + mode + [str(binary)], log=log)
    if contract.returncode:
        failed = [line for line in contract.stdout.splitlines() if line.startswith("FAIL")]
        raise Failure(f"{what} breaks the ELF contract: "
                      f"{failed[0] if failed else contract.stdout[-200:]}", log)


def head_of(checkout):
    """The commit that a checkout of the project, the build user's, is at."""
    return run_here(as_builder(["git", "-C", str(checkout), "rev-parse", "HEAD"])).stdout.strip()


def built_of(deploy, revision, log):
    """The program's package that a build made of a commit, in a build's
    DEPLOY_DIR_DEB: its path and version."""
    for deb in sorted(glob.glob(f"{deploy}/*/{PN}_*.deb")):
        version = run_here(["dpkg-deb", "-f", deb, "Version"]).stdout.strip()
        if revision[:10] in version:
            return Path(deb), version
    raise Failure(f"the build made no {PN} package of the commit {revision[:10]} in {deploy}", log)


def sorts_above(newer, older_one):
    """Whether one package version sorts above another, as dpkg sorts them."""
    return run_here(["dpkg", "--compare-versions", newer, "gt", older_one]).returncode == 0


def builder_directory(path):
    """Makes a directory for the build user, and the caller's directories
    missing on the way to it; raises Failure saying which it cannot make."""
    try:
        for directory in [*reversed(path.parents), path]:
            if not directory.exists():
                make_directory(directory, 0o755, build_user() if directory == path else None)
    except OSError as error:
        raise Failure(f"cannot prepare {error.filename}: {error.strerror}") from None


def clone(tree, name, path, *commands):
    """A clone of the project at a path, made by the build user, with the
    layer as it is here (committed or not), and commands run in it."""
    builder_directory(path)
    tree.bitbake_in(name, " && ".join(
        [f"git clone -q --no-hardlinks {shlex.quote(str(PROJECT))} {path}", f"cd {path}"]
        + list(commands) + [f"cp -R {LAYER}/. {path / LAYER.name}"]))


def use_layer(tree, layer, name):
    """Swaps the build directory's layer for the same layer elsewhere."""
    tree.bitbake_in(f"{name}-layer", f"bitbake-layers remove-layer {tree.layer} && "
                    f"bitbake-layers add-layer {layer}")
    tree.layer = layer
