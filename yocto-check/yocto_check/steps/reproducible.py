"""The step that builds the commit checked out twice, in two places at two
times with nothing shared between the builds, and requires the same
packages, byte for byte; and that the packages of a recipe that records
the date of its build are told apart."""

import glob
import hashlib
import io
import json
import subprocess
import tarfile
import threading
import time
from pathlib import Path

from yocto_check import readers
from yocto_check.project import STANDINS
from yocto_check.readers import PN, Failure
from yocto_check.runner import run_here
from yocto_check.steps.common import builder_directory, built_of, fail_on

# The least time between the starts of the two builds, in seconds, so that
# a date recorded in a package differs between them even where they overlap.
APART = 15

# The stand-in layer whose packages must differ between the two builds:
# its ptest install records the date.
BUILD_DATE = STANDINS / "meta-build-date"
# The file it records the date in, in its package.
DATED = (f"{PN}-ptest", f"./usr/lib/{PN}/ptest/built")


def reproducible(tree):
    """Two fresh builds of the commit checked out, in directories of their
    own at paths of different lengths, one after the other, each with the
    tree's configuration but its own TMPDIR and SSTATE_DIR, give the same
    packages byte for byte; and with meta-build-date, which puts the date
    of the build in the test package, the packages differ there."""
    tmpdir = tree.env.get("TMPDIR", "")
    if not tmpdir.startswith(f"{tree.build_dir}/"):
        raise Failure(f"TMPDIR is {tmpdir or 'not shown'}, not in the build directory, so the two "
                      "builds would share it; leave TMPDIR under TOPDIR", tree.log("environment-built"))
    places = [tree.dir / "reproducible" / "one", tree.dir / "reproducible" / "built-again-elsewhere"]
    for number, place in enumerate(places, 1):
        fresh_build_directory(tree, place, f"reproducible-{number}-conf")
    first, second, apart = twice(tree, places, "reproducible")
    compared = compare(tree, first, second, "reproducible")
    if compared["differ"]:
        raise Failure(differs(tree, compared, "reproducible"), tree.log("reproducible-diffoscope"))
    program = dict(data_members(first[next(deb for deb in first if deb.startswith(f"{PN}_"))]))
    digest = program.get("./usr/bin/HelloVelmorane", {}).get("digest")
    if not digest:
        raise Failure(f"{PN}'s package holds no ./usr/bin/HelloVelmorane", tree.log("reproducible-1"))

    for number, place in enumerate(places, 1):
        tree.bitbake_in(f"reproducible-build-date-{number}-layer",
                        f"bitbake-layers add-layer {BUILD_DATE}", build_dir=place)
    # These two overlap, to save time: a date recorded while they run
    # differs all the same, being APART seconds later in the second.
    dated = compare(tree, *twice(tree, places, "reproducible-build-date", overlapping=True)[:2],
                    "reproducible-build-date")
    if not dated["differ"]:
        raise Failure(f"with {BUILD_DATE.name}, which puts the build's date in {DATED[0]}, the two builds' "
                      "packages are the same: the comparison tells no packages apart",
                      tree.log("reproducible-build-date-2"))
    said = differs(tree, dated, "reproducible-build-date")
    if DATED[0] not in dated["differ"][0] or DATED[1] not in said:
        raise Failure(f"with {BUILD_DATE.name}, the first difference named is not the date in "
                      f"{DATED[0]}'s {DATED[1]}: {said}", tree.log("reproducible-build-date-diffoscope"))
    return (f"{len(compared['same'])} packages the same, byte for byte, from builds in {places[0].relative_to(tree.dir)} "
            f"and {places[1].relative_to(tree.dir)} started {apart:.0f} s apart: " + ", ".join(compared["same"])
            + f"; the program in them has sha256 {digest[:12]}; with {BUILD_DATE.name}, {said}")


def fresh_build_directory(tree, place, name):
    """A build directory of its own, with the tree's local.conf and layers,
    and a shared state cache of its own beside its TMPDIR."""
    builder_directory(place)
    tree.bitbake_in(name, " && ".join([
        f"cp {tree.build_dir}/conf/local.conf {tree.build_dir}/conf/bblayers.conf conf/",
        "printf '%s\\n' 'SSTATE_DIR = \"${TOPDIR}/sstate-cache\"' 'SSTATE_MIRRORS = \"\"' >>conf/local.conf"]),
        build_dir=place)


def twice(tree, places, name, overlapping=False):
    """bitbake of the recipe in each build directory, the second starting
    at least APART seconds after the first, once the first has ended or,
    overlapping, while it runs: each build's packages of the recipe, as
    {file name: path}, and the seconds between the starts."""
    built = [None, None]

    def one(number):
        log_name = f"{name}-{number}"
        try:
            out = tree.bitbake_in(log_name, f"bitbake {PN}", build_dir=places[number - 1])
            fail_on(readers.build_faults(out), tree.log(log_name))
            deploy = tree.env["DEPLOY_DIR_DEB"].replace(str(tree.build_dir), str(places[number - 1]), 1)
            built_of(deploy, tree.revision, tree.log(log_name))
            built[number - 1] = {Path(deb).name: Path(deb) for deb in glob.glob(f"{deploy}/*/{PN}*.deb")}
        except Failure as failure:
            built[number - 1] = failure
    first = threading.Thread(target=one, args=(1,))
    starts = [time.monotonic()]
    first.start()
    if not overlapping:
        first.join()
    time.sleep(max(0.0, starts[0] + APART - time.monotonic()))
    starts.append(time.monotonic())
    one(2)
    first.join()
    for result in built:
        if isinstance(result, Failure):
            raise result
    return built[0], built[1], starts[1] - starts[0]


def compare(tree, first, second, name):
    """How the two builds' packages compare: those the same, as the
    PASS line names them, and the names of those that differ; raises
    Failure where a build made a package that the other did not."""
    digests = [{deb: hashlib.sha256(path.read_bytes()).hexdigest() for deb, path in build.items()}
               for build in (first, second)]
    missing, differ = readers.package_differences(*digests)
    fail_on(missing, tree.log(f"{name}-2"))
    if not first:
        raise Failure(f"neither build made a package of {PN}", tree.log(f"{name}-1"))
    same = [f"{deb} ({first[deb].stat().st_size} bytes, sha256 {digests[0][deb][:12]})"
            for deb in sorted(first) if deb not in differ]
    return {"first": first, "second": second, "same": same, "differ": differ}


def differs(tree, compared, name):
    """A sentence naming the first package that differs, the members of its
    data.tar that differ, and the first difference that diffoscope finds,
    whose report goes in NAME-diffoscope.log."""
    deb = compared["differ"][0]
    first, second = compared["first"][deb], compared["second"][deb]
    members = readers.member_differences(data_members(first), data_members(second))
    text = tree.log(f"{name}-diffoscope")
    report = tree.dir / f"{name}-diffoscope.json"
    result = run_here(["diffoscope", "--no-progress", "--text", str(text), "--text-color", "never",
                       "--json", str(report), str(first), str(second)], log=tree.log(f"{name}-diffoscope-run"))
    if result.returncode not in (0, 1) or not report.is_file():
        raise Failure(f"diffoscope cannot compare {first} and {second}: status {result.returncode}",
                      tree.log(f"{name}-diffoscope-run"))
    first_difference = readers.diffoscope_first_difference(json.loads(report.read_text()))
    others = f" (and {', '.join(compared['differ'][1:])})" if len(compared["differ"]) > 1 else ""
    where = ("; ".join(members[:3]) + ("; ..." if len(members) > 3 else "")) if members else \
        "its data.tar members are the same, so it differs outside them"
    return (f"{deb} differs between the two builds{others}: {where}; diffoscope's first difference: "
            f"{first_difference or 'none found'}")


def data_members(deb):
    """The members of a package's data.tar, in order, each with what two
    builds may differ in."""
    tar = run_here_bytes(["dpkg-deb", "--fsys-tarfile", str(deb)])
    members = []
    with tarfile.open(fileobj=io.BytesIO(tar)) as archive:
        for member in archive:
            attributes = {"type": member.type.decode(errors="replace"), "mode": oct(member.mode),
                          "owner": f"{member.uname or member.uid}:{member.gname or member.gid}",
                          "mtime": member.mtime, "size": member.size, "link": member.linkname}
            if member.isfile():
                attributes["digest"] = hashlib.sha256(archive.extractfile(member).read()).hexdigest()
            members.append((member.name, attributes))
    return members


def run_here_bytes(command):
    """A command's standard output, as bytes; raises Failure when it fails."""
    result = subprocess.run(command, stdout=subprocess.PIPE, stderr=subprocess.PIPE, check=False)
    if result.returncode:
        raise Failure(f"{' '.join(command)} fails: {result.stderr.decode(errors='replace').strip()}")
    return result.stdout
