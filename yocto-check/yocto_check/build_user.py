"""The user that BitBake runs as where the check runs as root: how a command
runs as that user, and how the user is made where it is missing. Nothing
here reads the project, so that a script which only provides for the build
user imports it alone."""

import os
import pwd
import subprocess

BUILD_USER = "hellovelmorane-bitbake"


def as_builder(command):
    """A command line that runs as the user BitBake runs as."""
    if os.geteuid() == 0:
        return ["runuser", "-u", BUILD_USER, "--"] + command
    return command


def has_build_user():
    try:
        pwd.getpwnam(BUILD_USER)
        return True
    except KeyError:
        return False


def build_user():
    """The build user's account, to hand it what it writes; None when the
    check runs as that user itself."""
    return pwd.getpwnam(BUILD_USER) if os.geteuid() == 0 else None


def make_build_user():
    """Makes the build user where root runs and it is missing: a system
    user with no home and no shell. Returns None, or why it is missing."""
    if os.geteuid() != 0 or has_build_user():
        return None
    try:
        made = subprocess.run(["useradd", "--system", "--no-create-home", "--shell", "/usr/sbin/nologin",
                               BUILD_USER], stdout=subprocess.PIPE, stderr=subprocess.STDOUT, text=True,
                              check=False)
    except OSError as error:
        return f"useradd cannot run: {error.strerror}"
    # Another check that started at once may have made it meanwhile.
    if made.returncode and not has_build_user():
        return f"useradd failed: {made.stdout.strip() or f'it exits {made.returncode}'}"
    return None
