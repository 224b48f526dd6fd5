"""The steps that build: the stand-ins, the recipe's build and its
packages, the versions the build records, the broken recipes that must
fail, and an SDK user's build of the project."""

import glob
import json
import os
import re
import shutil
import tempfile
import time
from pathlib import Path

from yocto_check import readers
from yocto_check.project import EMULATOR_ROOT, GLIBC_SYSROOT, PROJECT, STANDINS
from yocto_check.readers import PN, Failure
from yocto_check.runner import as_builder, build_user, run_here
from yocto_check.steps.common import elf_contract, fail_on
from yocto_check.work_directory import make_directory

# The cross tools that BitBake would build, by the name it calls them: those
# that the stand-ins let through HOSTTOOLS.
CROSS_TOOLS = readers.cross_tools((STANDINS / "conf" / "standins.conf").read_text())


def standins(tree):
    """The stand-ins for what cannot be built offline, in the build's
    configuration, for the steps that build."""
    prefix = tree.env["TARGET_PREFIX"]
    # The caller makes the links, named as the build's own output says.
    if not re.fullmatch(r"[\w.+-]+", prefix):
        raise Failure(f"TARGET_PREFIX {prefix!r} cannot name a tool in {tree.bin}",
                      tree.log("environment"))
    for tool in CROSS_TOOLS:
        link = tree.bin / f"{prefix}{tool}"
        if not link.exists():
            link.symlink_to(STANDINS / "bin" / "cross-tool")
    confs = readers.standin_confs(tree.version, tree.armv5)
    tree.bitbake_in("standins", "printf '%s\\n' "
                    f"'HELLOVELMORANE_GLIBC_SYSROOT = \"{GLIBC_SYSROOT}\"' "
                    + " ".join(f"'require {STANDINS}/conf/{conf}'" for conf in confs)
                    + " >>conf/local.conf")
    tree.bitbake_in("standins-layer", f"bitbake-layers add-layer {STANDINS}/meta-standins")
    return ", ".join(confs)


def build(tree):
    """bitbake hellovelmorane, with the stand-ins, without errors or QA
    warnings about the recipe."""
    started = time.monotonic()
    out = tree.bitbake_in("build", f"bitbake {PN}")
    seconds = time.monotonic() - started
    fail_on(readers.build_faults(out), tree.log("build"))
    tree.env = readers.shown_variables(tree.bitbake_in("environment-built", f"bitbake -e {PN}"))
    return f"{readers.build_summary(out)}, in {seconds:.0f} s"


def packages(tree):
    """Each package's file list, and what the check relies on in them."""
    tree.debs = {Path(deb).name.split("_")[0]: Path(deb)
                 for deb in glob.glob(f"{tree.env['DEPLOY_DIR_DEB']}/*/{PN}*.deb")}
    files = {name: readers.deb_files(run_here(["dpkg-deb", "-c", str(deb)]).stdout)
             for name, deb in tree.debs.items()}
    listing = [f"    {name}: " + (" ".join(f"{p} ({m})" for m, p in files[name]) or "empty")
               for name in sorted(tree.debs)]
    tree.log("packages").write_text("\n".join(listing) + "\n")
    print("\n".join([f"{tree.argument}: packages"] + listing), flush=True)
    ptest = tree.debs.get(f"{PN}-ptest")
    depends = run_here(["dpkg-deb", "-f", str(ptest), "Depends"]).stdout if ptest else ""
    fail_on(readers.package_faults(files, depends), tree.log("packages"))

    scratch = Path(tempfile.mkdtemp(prefix="hellovelmorane-packages-"))
    try:
        for name in (PN, f"{PN}-dbg"):
            run_here(["dpkg-deb", "-x", str(tree.debs[name]), str(scratch)])
        debug = run_here(["readelf", "-S", str(scratch / "usr/bin/.debug/HelloVelmorane")],
                         log=tree.log("packages-debug"))
        if ".debug_info" not in debug.stdout:
            raise Failure(f"{PN}-dbg's file holds no .debug_info", tree.log("packages-debug"))
        elf_contract("the packaged program", scratch / "usr/bin/HelloVelmorane",
                     ["--packaged", str(tree.dir)], tree.log("elf-contract"))
    finally:
        shutil.rmtree(scratch)
    return f"{len(tree.debs)} packages"


def versions(tree):
    """bitbake -s, the package, buildhistory and, where the release writes
    them, the SPDX documents give the version that bitbake -e shows."""
    try:
        listed = readers.listed_version(tree.bitbake_in("versions", "bitbake -s"))
        packaged = run_here(["dpkg-deb", "-f", str(tree.debs[PN]), "Version"]).stdout.strip()
        recorded = recorded_versions(tree)
    finally:
        # The steps after this one build commits in no order, whose versions
        # buildhistory would refuse as going backwards.
        tree.bitbake_in("versions-conf", f"echo 'INHERIT{tree.separator}remove = \"buildhistory\"' "
                        ">>conf/local.conf")
    if not any(what.startswith("buildhistory") for what, _, _ in recorded):
        raise Failure("the build wrote no buildhistory of the recipe", tree.log("build"))
    fail_on(readers.version_faults(tree.env, tree.revision, listed, packaged, recorded), tree.log("versions"))
    spdx = " and SPDX" if any("SPDX" in what for what, _, _ in recorded) else ""
    return f"{listed} in bitbake -s, buildhistory{spdx}; the package {packaged}"


def broken_install(tree):
    """A recipe that installs a file no package ships fails packaging QA."""
    out = with_layer(tree, STANDINS / "meta-broken-install", "broken_install",
                     f"bitbake {PN}", expect_failure=True)
    if not readers.fails_in_packaging(out):
        raise Failure("the broken install fails, but not in packaging QA", tree.log("broken_install"))


def wrong_checksum(tree):
    """With a wrong licence checksum, populate_lic fails. It runs with the
    stand-ins, as bitbake -b leaves out the layer's bbappend."""
    out = with_layer(tree, STANDINS / "meta-wrong-checksum", "wrong_checksum",
                     f"bitbake -c populate_lic {PN}", expect_failure=True)
    if not readers.fails_over_checksum(out):
        raise Failure("populate_lic fails with a wrong checksum, but not over the checksum",
                      tree.log("wrong_checksum"))


def sdk(tree):
    """An SDK user's build: plain CMake with the tree's OEToolchainConfig.cmake
    and the environment that an SDK's environment-setup script exports. It
    runs as the build user, as its compilers take programs and libraries from
    that user's sysroot."""
    shown = tree.env
    toolchain = tree.oecore / "meta" / "recipes-devtools" / "cmake" / "cmake" / "OEToolchainConfig.cmake"
    if not toolchain.is_file():
        raise Failure(f"the tree has no {toolchain.name}")
    native = tree.dir / "sdk-native"
    builds = tree.dir / "sdk"
    (native / "usr/share/cmake").mkdir(parents=True)
    shutil.copy(toolchain, native / "usr/share/cmake")
    make_directory(builds, 0o755, build_user())
    target = Path(shown["STAGING_DIR_TARGET"])
    prefix = shown["TARGET_PREFIX"]
    cc_arch = shown.get("TARGET_CC_ARCH", "")
    env = {
        "HOME": str(tree.home),
        "PATH": f"{tree.bin}:{os.environ['PATH']}",
        "SDKTARGETSYSROOT": str(target),
        "OECORE_NATIVE_SYSROOT": str(native),
        "OECORE_TARGET_SYSROOT": str(target),
        # Sumo unexports TARGET_ARCH, so bitbake -e shows no value.
        "OECORE_TARGET_ARCH": shown.get("TARGET_ARCH") or shown["TARGET_SYS"].split("-")[0],
        "OECORE_BASELIB": shown.get("baselib", "lib"),
        "OE_CMAKE_FIND_LIBRARY_CUSTOM_LIB_SUFFIX": "",
        "CMAKE_TOOLCHAIN_FILE": str(native / "usr/share/cmake/OEToolchainConfig.cmake"),
        "CC": f"{prefix}gcc {cc_arch} --sysroot={target}",
        "CXX": f"{prefix}g++ {cc_arch} --sysroot={target}",
        "CPP": f"{prefix}gcc -E {cc_arch} --sysroot={target}",
        "CFLAGS": shown.get("TARGET_CFLAGS", ""),
        "CXXFLAGS": shown.get("TARGET_CXXFLAGS", ""),
        "LDFLAGS": shown.get("TARGET_LDFLAGS", ""),
    }
    for name, extra in (("sdk", []),
                        ("sdk-tests", ["-DBUILD_TESTING=ON",
                                       f"-DHELLOVELMORANE_TEST_RUNTIMES={EMULATOR_ROOT}",
                                       f"-DHELLOVELMORANE_ARM_SYSROOT={GLIBC_SYSROOT}"])):
        directory = builds / name
        commands = [["cmake", "-S", str(PROJECT), "-B", str(directory),
                     f"-DCMAKE_TOOLCHAIN_FILE={env['CMAKE_TOOLCHAIN_FILE']}",
                     "-DCMAKE_BUILD_TYPE=Release"] + extra,
                    ["cmake", "--build", str(directory)]]
        output = []
        for command in commands:
            result = run_here(as_builder(["env", "-i"] + [f"{k}={value}" for k, value in env.items()]
                                         + command))
            output.append(result.stdout)
            if result.returncode:
                tree.log(name).write_text("".join(output))
                raise Failure(f"the SDK build {' '.join(extra) or 'with tests off'} fails",
                              tree.log(name))
        tree.log(name).write_text("".join(output))
        elf_contract(f"the SDK build {' '.join(extra) or 'with tests off'}",
                     directory / "HelloVelmorane", ["--distro-flags"], tree.log(f"{name}-elf-contract"))
    return "builds with the tests off and on"


def recorded_versions(tree):
    """What buildhistory and the SPDX documents of the build record of the
    recipe's version: (what, which of PV, PKGV or "revision", value)."""
    recorded = []
    history = Path(tree.env.get("BUILDHISTORY_DIR", tree.build_dir / "buildhistory")) / "packages"
    for latest in sorted(history.glob(f"*/{PN}/latest")):
        recorded.append((f"buildhistory's PV ({latest})", "PV",
                         readers.buildhistory_value(latest.read_text(), "PV")))
        package = latest.parent / PN / "latest"
        if package.is_file():
            recorded.append((f"buildhistory's package PKGV ({package})", "PKGV",
                             readers.buildhistory_value(package.read_text(), "PKGV")))
    # SPDX 2.2 documents (kirkstone to walnascar) name the recipe's; SPDX 3
    # ones (from whinlatter), its package and its build.
    spdx = f"{tree.env['DEPLOY_DIR']}/spdx"
    for document in sorted(glob.glob(f"{spdx}/**/recipe-{PN}.spdx.json", recursive=True)
                           + glob.glob(f"{spdx}/3.*/*/packages/package-{PN}.spdx.json")
                           + glob.glob(f"{spdx}/3.*/*/builds/build-{PN}.spdx.json")):
        for kind, value in readers.spdx_versions(json.loads(Path(document).read_text())):
            recorded.append((f"the {'revision of the source' if kind == 'revision' else 'version'} in "
                             f"the SPDX document {document}", kind, value))
    return recorded


def with_layer(tree, layer, name, command, expect_failure):
    """Runs a command with a check-only layer added, then removes it."""
    tree.bitbake_in(f"{name}-add", f"bitbake-layers add-layer {layer}")
    try:
        return tree.bitbake_in(name, command, expect_failure=expect_failure)
    finally:
        tree.bitbake_in(f"{name}-remove", f"bitbake-layers remove-layer {layer}")
