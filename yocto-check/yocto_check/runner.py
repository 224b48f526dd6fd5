"""Running BitBake: the machine's set-up for it, with the user it runs as
(build_user.py), and Tree, one OpenEmbedded tree with the build directory
the check makes for it, whose commands run in the tree's build environment
as that user."""

import os
import re
import shlex
import shutil
import signal
import subprocess
import sys
from pathlib import Path

from yocto_check import readers
# build_user too, which the steps take from here (hence noqa: F401).
from yocto_check.build_user import BUILD_USER, as_builder, build_user, make_build_user  # noqa: F401
from yocto_check.processes import going_on
from yocto_check.project import GLIBC_SYSROOT, LAYER, PROJECT, STANDINS
from yocto_check.readers import Failure

# What Yocto's own host tools, and the stand-ins, need from Debian.
HOST_PACKAGES = (
    "gawk wget git diffstat unzip texinfo gcc g++ make chrpath socat cpio "
    "python3 python3-pexpect python3-git python3-jinja2 python3-subunit "
    "python3-websockets xz-utils debianutils iputils-ping zstd lz4 file "
    "locales acl pseudo rpm dpkg-dev "
    # What tells why two builds' packages differ.
    "diffoscope"
).split()

# What the recipe linter, run from its source, imports from Debian.
LINTER_PACKAGES = "python3-regex python3-colorama python3-argcomplete".split()


def say(message):
    print(f"check-yocto-layer: {message}", file=sys.stderr, flush=True)


def require(tool, package, name):
    """Exits with a sentence naming the Debian package where a tool that a
    command needs is not on PATH, as on a bare image."""
    if not shutil.which(tool):
        sys.exit(f"{name}: {tool} is not installed: install Debian's {package} "
                 f"(scripts/install-packages {package}), then run this again")


def run_here(command, log=None, env=None, cwd=None):
    """Runs a command on this machine as the caller; returns its output."""
    going_on()
    process = subprocess.Popen(command, stdout=subprocess.PIPE, stderr=subprocess.STDOUT,
                               text=True, env=env, cwd=cwd)
    # Where a cut comes meanwhile, the command is left to end_all(), which
    # gives it TERM first; subprocess.run would KILL it at once, so that
    # runuser could not pass the signal on, nor a script clean up.
    output, _ = process.communicate()
    if log:
        Path(log).write_text(output)
    return subprocess.CompletedProcess(command, process.returncode, output)


def checked_out(checkout):
    """The commit that a tree's checkout has checked out, and None; or None
    and what git said where it cannot tell."""
    # The trees may belong to another user, as the build user's git is
    # told too; the check runs their BitBake anyway.
    result = run_here(["git", "-c", "safe.directory=*", "-C", str(checkout),
                       "rev-parse", "--verify", "-q", "HEAD^{commit}"])
    if result.returncode == 0:
        return result.stdout.strip(), None
    return None, (result.stdout.strip().splitlines() or [f"status {result.returncode}"])[0]


def set_up(command, what, **options):
    """Runs a step of the machine's set-up; exits with a sentence if it fails."""
    going_on()
    # As run_here, a cut leaves it to end_all().
    if subprocess.Popen(command, **options).wait():
        sys.exit(f"check-yocto-layer: {' '.join(command[:1])} failed, so {what}; "
                 "see its output above, mend it, and run the check again")


def prepare_machine(boot=True):
    """Yocto's host tools, what scripts/test sets up that the steps use (the
    ARM sysroot, the boot test's kernel unless there is no boot, and the
    minimal BusyBox), the locale BitBake needs, and the build user."""
    set_up([str(PROJECT / "scripts" / "install-test-deps")] + HOST_PACKAGES + LINTER_PACKAGES,
           "Yocto's host tools are not all installed", stdout=sys.stderr)
    for script in ["setup-arm-sysroot"] + (["setup-arm-boot"] if boot else []) + ["setup-busybox"]:
        set_up([str(PROJECT / "scripts" / script)], f"what {script} sets up is missing",
               stdout=sys.stderr)
    locales = run_here(["locale", "-a"]).stdout
    if not re.search(r"^en_US\.utf-?8$", locales, re.M | re.I):
        if os.geteuid() != 0:
            sys.exit("check-yocto-layer: the en_US.UTF-8 locale is missing; "
                     "run as root or generate it")
        say("generating the en_US.UTF-8 locale, which BitBake needs")
        gen = Path("/etc/locale.gen")
        text = gen.read_text() if gen.exists() else ""
        text = re.sub(r"^# *(en_US\.UTF-8 UTF-8)", r"\1", text, flags=re.M)
        if not re.search(r"^en_US\.UTF-8 UTF-8", text, re.M):
            text += "en_US.UTF-8 UTF-8\n"
        gen.write_text(text)
        set_up(["locale-gen"], "the en_US.UTF-8 locale that BitBake needs is missing",
               stdout=sys.stderr)
    if why := make_build_user():
        sys.exit(f"check-yocto-layer: {why}, so there is no user {BUILD_USER} "
                 f"for BitBake to run as")
    for needed in (LAYER / "conf" / "layer.conf", STANDINS / "conf",
                   GLIBC_SYSROOT / "usr"):
        if not needed.exists():
            sys.exit(f"check-yocto-layer: {needed} is missing, though the set-up "
                     f"above passed; restore the checkout (git status says what "
                     f"is gone), or run scripts/setup-arm-sysroot --refresh")
        if run_here(as_builder(["test", "-r", str(needed)])).returncode:
            sys.exit(f"check-yocto-layer: the build user {BUILD_USER} cannot read "
                     f"{needed}; give it read access, and every directory above "
                     f"it the right to pass through (chmod o+rX, a+x)")


class Tree:
    """One OpenEmbedded tree, the build directory the check makes for it,
    and what the steps learn of it on the way."""

    def __init__(self, argument, work, options, revision):
        oecore, _, bitbake = argument.partition(":")
        self.argument = argument
        self.options = options
        # The commit the project has checked out, which the recipe builds.
        self.revision = revision
        self.oecore = Path(oecore).resolve()
        self.bitbake = Path(bitbake).resolve() if bitbake else self.oecore / "bitbake"
        if not (self.oecore / "oe-init-build-env").is_file() or \
                not (self.oecore / "meta" / "conf" / "bitbake.conf").is_file():
            raise Failure(f"{self.oecore} is neither poky nor openembedded-core")
        init = self.bitbake / "lib" / "bb" / "__init__.py"
        self.version = readers.bitbake_version(init.read_text()) if init.is_file() else None
        if not self.version:
            raise Failure(f"no BitBake at {self.bitbake}: give it as OECORE:BITBAKE")
        self.release = readers.release((self.oecore / "meta" / "conf" / "layer.conf").read_text())
        # Its checkouts, in the argument's order, and the commit each is at
        # as the check starts the tree.
        self.checkouts = (self.oecore,) + ((self.bitbake,) if bitbake else ())
        commits = []
        for checkout in self.checkouts:
            commit, why = checked_out(checkout)
            if not commit:
                raise Failure(f"git cannot say which commit {checkout} has checked out ({why}); "
                              "give the check a git checkout, whose commit its report can name")
            commits.append(commit)
        self.commits = tuple(commits)
        # What they are at as it ends the tree, where that differs.
        self.moved_to = None
        self.bitbake_before_1_40 = readers.older(self.version, "1.40")
        qemuarm = self.oecore / "meta" / "conf" / "machine" / "qemuarm.conf"
        self.armv5 = readers.qemuarm_is_armv5(qemuarm.read_text() if qemuarm.is_file() else "")
        # Where an override joins its variable: "_" before honister, ":" on.
        self.separator = readers.override(self.version)
        self.dir = Path(work) / f"{self.oecore.name}-{self.version}"
        self.build_dir = self.dir / "build"
        # The layer the build directory has, which steps may swap for the
        # same layer in another checkout of the project.
        self.layer = LAYER
        self.bin = self.dir / "bin"
        self.home = self.dir / "home"
        # The README's local.conf blocks for the release, and for any.
        self.readme = ""
        self.readme_any = ""
        # The README's block that turns the PR service on.
        self.readme_feed = ""
        # The README's blocks that point a team's builders at shared servers.
        self.readme_team = ""
        # What bitbake -e shows of the recipe, before the build and after.
        self.env = {}
        # The packages the build made, by name.
        self.debs = {}
        # The checkout of the project that the last steps commit to and build,
        # and the version of the last package built from it.
        self.checkout = self.dir / "checkout"
        self.feed_version = None

    def log(self, name):
        return self.dir / f"{name}.log"

    def command_in(self, command, build_dir=None):
        """The command line that runs a shell command in the tree's build
        environment as the build user, in the tree's build directory unless
        another is given."""
        # The build environment puts PYTHONPATH before the caller's; set, it
        # adds no empty entry, which would put the build directory on
        # Python's path.
        env = ["env", "-i", f"HOME={self.home}", "LANG=en_US.UTF-8",
               "LC_ALL=en_US.UTF-8", f"PYTHONPATH={self.bitbake}/lib",
               f"PATH={self.bin}:/usr/local/bin:/usr/bin:/bin:/usr/sbin:/sbin"]
        if readers.interpreters(self.version):
            # The interpreters that prepare gives are told their home, which
            # BitBake would otherwise take from the server it starts.
            env.append("BB_ENV_EXTRAWHITE=PYTHONHOME")
        script = (f"cd {shlex.quote(str(self.oecore))} && "
                  f". ./oe-init-build-env {shlex.quote(str(build_dir or self.build_dir))} "
                  f"{shlex.quote(str(self.bitbake))} >/dev/null && {command}")
        return as_builder(env + ["bash", "-c", script])

    def bitbake_in(self, name, command, expect_failure=False, build_dir=None):
        """Runs a command in the tree's build environment as the build user,
        with its output in NAME.log; returns the output. Raises Failure with
        the first error when it fails, or when it passes and should not.
        The build directory is the tree's own unless another is given."""
        result = run_here(self.command_in(command, build_dir), log=self.log(name))
        if expect_failure:
            if result.returncode == 0:
                raise Failure(f"{name} passes, and must fail", self.log(name))
            return result.stdout
        if result.returncode != 0:
            raise Failure(f"{name} fails: {readers.first_error(result.stdout) or 'status %d' % result.returncode}",
                          self.log(name))
        return result.stdout

    def start_in(self, name, command, build_dir=None):
        """Starts a command as bitbake_in runs it, in a session of its own
        that end_session() ends whole, with its output in NAME.log; returns the
        process."""
        going_on()
        with open(self.log(name), "w") as log:
            return subprocess.Popen(self.command_in(command, build_dir), stdin=subprocess.DEVNULL,
                                    stdout=log, stderr=subprocess.STDOUT, start_new_session=True)


def end_session(process, seconds=10):
    """Ends a process that start_in started, and all it started in its
    session: TERM, then KILL after so many seconds. Once the check is cut,
    end_all() ends it with the rest, at once."""
    going_on()
    for sig in (signal.SIGTERM, signal.SIGKILL):
        try:
            os.killpg(process.pid, sig)
        except ProcessLookupError:
            pass
        try:
            process.wait(seconds)
            break
        except subprocess.TimeoutExpired:
            continue
