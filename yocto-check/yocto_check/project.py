"""Where the project, its layer and the check's own files lie, and what the
project's target is; the check reads these and never writes them."""

from pathlib import Path

from yocto_check import readers

# yocto-check/yocto_check/project.py, two folders below the project.
CHECK = Path(__file__).resolve().parent.parent
PROJECT = CHECK.parent
LAYER = PROJECT / "meta-hellovelmorane"
RECIPE = next(LAYER.glob("recipes-*/hellovelmorane/hellovelmorane_*.bb"))
STANDINS = CHECK / "standins"
BUSYBOX_CONFIG = PROJECT / "scripts" / "data" / "busybox.config"
TARGET = readers.target_facts((PROJECT / "cmake" / "target.env").read_text())
GLIBC_SYSROOT = PROJECT / TARGET["LINK_SYSROOT"]
# Its C library, as a root for the emulator.
EMULATOR_ROOT = GLIBC_SYSROOT / "usr" / TARGET["TARGET_TRIPLET"]
