"""The first steps: the tree's own directory, with the interpreters its
BitBake needs, and the build directory, offline, with the README's lines."""

import shlex
import shutil

from yocto_check import readers
from yocto_check.interpreters import interpreter, probe
from yocto_check.project import LAYER, STANDINS
from yocto_check.readers import PN, Failure
from yocto_check.runner import BUILD_USER, as_builder, build_user, run_here
from yocto_check.work_directory import make_directory, remove


def prepare(tree):
    """A fresh directory for the tree, the interpreters its BitBake needs and
    the stand-ins' tool links."""
    if run_here(as_builder(["test", "-r", str(tree.oecore / "meta" / "conf" / "bitbake.conf"),
                            "-a", "-r", str(tree.bitbake / "bin" / "bitbake")])).returncode:
        raise Failure(f"{BUILD_USER} cannot read {tree.oecore} or {tree.bitbake}")
    # The tree's directory, its logs and its tool links stay the caller's;
    # the build user writes only the build directory and its home, so root
    # never writes or runs what that user could have put in its place.
    builder = build_user()
    try:
        remove(tree.dir)
        make_directory(tree.dir, 0o755)
        make_directory(tree.bin, 0o755)
        make_directory(tree.build_dir, 0o755, builder)
        make_directory(tree.home, 0o700, builder)
    except OSError as error:
        raise Failure(f"cannot prepare {error.filename}: {error.strerror}") from None
    if run_here(as_builder(["test", "-w", str(tree.build_dir)])).returncode:
        raise Failure(f"{BUILD_USER} cannot reach {tree.build_dir}: give --work a directory "
                      "that it may pass through, or leave the default")
    # The project and the trees belong to another user, whose repositories
    # git would otherwise refuse to read.
    # The steps that commit in a checkout of the project do so as the check.
    for name, value in (("safe.directory", "*"), ("user.name", "HelloVelmorane check"),
                        ("user.email", "hellovelmorane-check@localhost"),
                        ("core.editor", str(STANDINS / "bin" / "commit-message"))):
        # From its own home: git fails where it cannot enter the directory it
        # starts in, and the check's may be closed to the build user.
        said = run_here(as_builder(["git", "config", "--file", f"{tree.home}/.gitconfig", name, value]),
                        cwd=tree.home)
        if said.returncode:
            raise Failure(f"{BUILD_USER} cannot set {name} in {tree.home}/.gitconfig: "
                          f"{said.stdout.strip() or f'git exits {said.returncode}'}")
    needs = readers.interpreters(tree.version)
    if not needs:
        system = shutil.which("python3", path="/usr/bin") or shutil.which("python3")
        (tree.bin / "python3").symlink_to(system)
        names = {"python3": probe(system)}
    else:
        span, two = needs
        who = f"BitBake {tree.version}"
        names = {"python3": interpreter(tree.options.python3, "--python3", 3, span, who)}
        if two:
            python2 = interpreter(tree.options.python2, "--python2", 2, ("2.7", "2.7"),
                                  f"{who}'s build environment, as 'python',")
            names.update(python=python2, python2=python2, **{"python2.7": python2})
        for name, (_, executable, home) in names.items():
            # Python finds its library from the name it was started by, and
            # BitBake starts its server under another name, so a copy moved
            # from where it was built is told its home.
            wrapper = tree.bin / name
            wrapper.write_text(f"#!/bin/sh\nPYTHONHOME={shlex.quote(home)} "
                               f"exec {shlex.quote(executable)} \"$@\"\n")
            wrapper.chmod(0o755)
    # The board that devtool deploy-target copies to, and git where the
    # release's externalsrc asks it for what git 2.38 removed. BitBake links
    # its host tools from PATH when it first starts, and some releases'
    # devtool run ssh from there, so these come first: no step can reach a
    # real board.
    standins = {"ssh": "board-ssh", "scp": "board-scp"}
    externalsrc = next(tree.oecore.glob("meta/classes*/externalsrc.bbclass"), None)
    if externalsrc and "'submodule--helper', 'list'" in externalsrc.read_text():
        standins["git"] = "git-submodule-list"
    for tool, standin in standins.items():
        (tree.bin / tool).symlink_to(STANDINS / "bin" / standin)
    for name in names:
        if not names[name] or run_here(as_builder([str(tree.bin / name), "-c", ""])).returncode:
            raise Failure(f"{BUILD_USER} cannot run {tree.bin / name}'s interpreter; give it "
                          "read access (for example with setfacl) or name another one")
    return ", ".join(f"{name} is Python {names[name][0]}" for name in names)


def init(tree):
    """The build directory, offline, with the README's lines for the release."""
    readme = (LAYER / "README.md").read_text()
    order = readers.series((LAYER / "conf" / "layer.conf").read_text())
    # The team's blocks point at servers that only the team step starts.
    apart = (readers.TEAM_SECTION,)
    tree.readme = readers.readme_blocks(readme, order, tree.release, "release", apart=apart)
    tree.readme_any = readers.readme_blocks(readme, order, tree.release, "any", apart=apart)
    tree.readme_feed = readers.readme_blocks(readme, order, tree.release, "any", "PRSERV_HOST", apart=apart)
    tree.readme_team = "".join(readers.readme_blocks(readme, order, tree.release, kind,
                                                     within=readers.TEAM_SECTION)
                               for kind in ("any", "release"))
    if PN not in tree.readme:
        raise Failure(f"the layer README has no local.conf block for {tree.release}")
    (tree.dir / "readme-any.conf").write_text(tree.readme_any)
    lines = [
        'MACHINE = "qemuarm"',
        'BB_NO_NETWORK = "1"',
        # The source is local; sumo's fetcher fails offline on a mirror it
        # tries first rather than going on.
        'PREMIRRORS = ""',
        'MIRRORS = ""',
        f'INHERIT{tree.separator}remove = "uninative"',
        'BB_NUMBER_THREADS = "4"',
        # Where the versions of what a build made are recorded.
        'INHERIT += "buildhistory"',
        'BUILDHISTORY_COMMIT = "0"',
        # The package version that the release's package class will make.
        'HELLOVELMORANE_CHECK_PKGV = "${PKGV}${@bb.fetch2.get_pkgv_string(d) '
        'if hasattr(bb.fetch2, "get_pkgv_string") and "+" in d.getVar("PKGV") else ""}"',
    ]
    if tree.bitbake_before_1_40:
        # Sumo cannot read gcc 12's version string, which breaks only the
        # parse of image recipes.
        lines.append('BBMASK += "/meta/recipes-[^/]*/images/ /meta/recipes-core/ovmf/ovmf-shell-image.bb"')
    (tree.dir / "local.conf.add").write_text("\n".join(lines) + "\n" + tree.readme)
    tree.bitbake_in("init", f"cat {tree.dir}/local.conf.add >>conf/local.conf")
    return f"the README's blocks for {tree.release}"
