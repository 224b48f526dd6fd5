"""The steps on the layer as it stands, before anything is built: the
linter, yocto-check-layer, the parse, what bitbake -e shows of the recipe,
its unpacked source, its licence and the release's BusyBox."""

import os
from pathlib import Path

from yocto_check import readers
from yocto_check.project import BUSYBOX_CONFIG, LAYER, PROJECT, RECIPE
from yocto_check.readers import PN, Failure
from yocto_check.runner import as_builder, run_here
from yocto_check.steps.common import fail_on

# The Python that Debian's packages serve.
DEBIAN_PYTHON = "/usr/bin/python3"

# What the linter reads of the layer, and the variables it is told of
# that its data lacks.
LINTED = (RECIPE, LAYER / "conf" / "layer.conf")
LINTER_CONSTANTS = LAYER / "oelint.constants.json"
LINTED_NAMES = " or ".join(str(path.relative_to(LAYER)) for path in LINTED)

# The linter's modules, each from its own source tree.
LINTER_MODULES = ("oelint_adv", "oelint_parser", "oelint_data", "anytree")

# Starts the linter as its own entry point does; Debian's argcomplete names
# the completer it takes only in argcomplete.completers.
LINTER_START = (
    "import argcomplete, argcomplete.completers, runpy, sys\n"
    "argcomplete.DirectoriesCompleter = getattr(argcomplete, 'DirectoriesCompleter', "
    "argcomplete.completers.DirectoriesCompleter)\n"
    "sys.argv[0] = 'oelint-adv'\n"
    "runpy.run_module('oelint_adv', run_name='__main__', alter_sys=True)\n")


def lint(tree):
    """oelint-adv, with the tree's release, finds nothing in the recipe or
    layer.conf but what they suppress, each with its reason."""
    return lint_for(tree.options.oelint, tree.release, tree.dir, tree.log("lint"))


def lint_for(path, release, home, log):
    """oelint-adv, from the source trees on the Python path given, run on the
    recipe and layer.conf for a release, with its caches under home and its
    output in log; what it found, or Failure."""
    if not path:
        raise Failure("give --oelint the source trees of oelint-adv, oelint-parser, oelint-data "
                      "and anytree, to lint the layer")
    env = {"PATH": os.environ["PATH"], "PYTHONPATH": path, "OELINT_SKIP_CONFIG": "1", "HOME": str(home),
           "LANG": "C.UTF-8"}
    missing = run_here([DEBIAN_PYTHON, "-c", f"import {', '.join(LINTER_MODULES)}"], env=env)
    if missing.returncode:
        raise Failure(f"--oelint {path} lacks a module the linter needs: "
                      f"{missing.stdout.strip().splitlines()[-1]}")
    for release_name in (release, "latest"):
        result = run_here([DEBIAN_PYTHON, "-c", LINTER_START, "--quiet", "--release", release_name,
                           f"--constantmods=+{LINTER_CONSTANTS}", *map(str, LINTED)], env=env, log=log)
        if result.returncode != 2 or "invalid choice" not in result.stdout:
            break
    if result.returncode:
        raise Failure(f"oelint-adv --release {release_name} exits with status {result.returncode}: "
                      f"{'; '.join(result.stdout.strip().splitlines()[-3:])}", log)
    if release_name != release:
        return f"oelint-adv --release latest, as it knows no {release}, finds nothing in {LINTED_NAMES}"
    legacy = " with its legacy data" if "not a valid release name" in result.stdout else ""
    return f"oelint-adv --release {release_name}{legacy} finds nothing in {LINTED_NAMES}"


def yocto_check_layer(tree):
    """yocto-check-layer, before the layer is added, where the tree has it."""
    if not (tree.oecore / "scripts" / "yocto-check-layer").exists():
        return "the tree has no yocto-check-layer"
    out = tree.bitbake_in("yocto_check_layer",
                          f"yocto-check-layer --machines qemuarm --no-auto {LAYER}")
    if not readers.yocto_check_layer_passes(out):
        raise Failure("yocto-check-layer does not say the layer passes", tree.log("yocto_check_layer"))
    return "passes"


def parse(tree):
    """Every recipe parses, with no error and no warning about the layer."""
    tree.bitbake_in("add-layer", f"bitbake-layers add-layer {LAYER}")
    # Adding the layer parsed every recipe into the cache, from which
    # BitBake would repeat no warning: the parse starts afresh.
    fail_on(readers.parse_faults(tree.bitbake_in("parse", "rm -rf tmp/cache && bitbake -p")), tree.log("parse"))


def environment(tree):
    """What bitbake -e shows of the recipe, and the README's lines in it."""
    tree.env = shown = readers.shown_variables(tree.bitbake_in("environment", f"bitbake -e {PN}"))
    fail_on(readers.not_taking_effect(tree.readme, shown, tree.separator)
            + readers.recipe_faults(shown, PROJECT, tree.revision, tree.separator),
            tree.log("environment"))
    if tree.readme_any:
        chosen = readers.shown_variables(tree.bitbake_in(
            "environment-any", f"bitbake -e -R {tree.dir}/readme-any.conf {PN}"))
        fail_on(readers.not_taking_effect(tree.readme_any, chosen, tree.separator)
                + readers.source_choice_faults(tree.readme_any, chosen), tree.log("environment-any"))
    return f"package version {shown.get('HELLOVELMORANE_CHECK_PKGV')}"


def unpack(tree):
    """Fetch and unpack leave the committed source in S."""
    # -b builds the recipe alone, without what its build depends on.
    tree.bitbake_in("unpack", f"bitbake -b {RECIPE} -c unpack")
    s = Path(tree.env["S"])
    if not (s / "CMakeLists.txt").is_file():
        raise Failure(f"unpack leaves no CMakeLists.txt in S ({s})", tree.log("unpack"))
    if not os.access(s / "board" / "ptest" / "run-ptest", os.X_OK):
        raise Failure("unpack leaves no executable board/ptest/run-ptest in S for the ptest package",
                      tree.log("unpack"))
    head = run_here(as_builder(["git", "-C", str(s), "rev-parse", "HEAD"])).stdout.strip()
    if head != tree.revision:
        raise Failure(f"S ({s}) holds {head or 'no commit'}, not the commit {tree.revision}",
                      tree.log("unpack"))


def licence(tree):
    """populate_lic passes on the recipe alone."""
    tree.bitbake_in("licence", f"bitbake -b {RECIPE} -c populate_lic")


def busybox_config(tree):
    """The release's BusyBox enables what the on-target test needs."""
    defconfig = tree.oecore / "meta" / "recipes-core" / "busybox" / "busybox" / "defconfig"
    if not defconfig.is_file():
        raise Failure(f"no BusyBox defconfig at {defconfig}")
    # The options before the harness's own are the ones run-ptest uses.
    needs = BUSYBOX_CONFIG.read_text()
    missing = readers.busybox_missing(defconfig.read_text(), needs)
    if missing:
        raise Failure(f"the release's BusyBox defconfig ({defconfig}) leaves out "
                      f"{' '.join(missing)}, which the on-target test needs")
    return "BusyBox enables all the options the test needs"
