"""The step that boots the packages on an emulated ARM kernel."""

import shutil
import tempfile
from pathlib import Path

from yocto_check import readers
from yocto_check.project import EMULATOR_ROOT, PROJECT
from yocto_check.readers import PN, Failure, Skip
from yocto_check.runner import run_here


def boot(tree):
    """The packages on an emulated ARM kernel, their test run as ptest-runner
    runs it."""
    if tree.options.no_boot:
        raise Skip("not run, as --no-boot asks")
    version = readers.libc_version((EMULATOR_ROOT / "lib" / "libc.so.6").read_bytes())
    if not version:
        raise Failure(f"{EMULATOR_ROOT}/lib/libc.so.6 states no glibc version: run scripts/setup-arm-sysroot")
    debs = Path(tempfile.mkdtemp(prefix="hellovelmorane-debs-"))
    try:
        for name in (PN, f"{PN}-ptest"):
            shutil.copy(tree.debs[name], debs)
        result = run_here([str(PROJECT / "tests" / "boot-arm"), "--packages", str(debs),
                           str(EMULATOR_ROOT), version],
                          log=tree.log("boot"))
    finally:
        shutil.rmtree(debs)
    if result.returncode:
        raise Failure("the packages do not pass their test on the booted ARM system", tree.log("boot"))
    return "the packages boot and pass their test"
