"""The work directory: one that no other user can have chosen or changed,
made private where it is missing, and the directories the check makes and
removes in it, each judged as it is and never through a link."""

import os
import pwd
import shutil
import stat
import sys
import tempfile
from pathlib import Path

from yocto_check.readers import Failure

# Directories the check makes: as root, only root writes them and the build
# user passes through them to its own; otherwise they are the user's alone.
PRIVATE_MODE = 0o711 if os.geteuid() == 0 else 0o700


def user_name(uid):
    try:
        return pwd.getpwuid(uid).pw_name
    except KeyError:
        return f"user {uid}"


def why_untrusted(status):
    """Why a directory, from its lstat, is one the check must not work in, and
    what to do; None when it may."""
    mode = status.st_mode
    if stat.S_ISLNK(mode):
        return ("is a symbolic link, and its maker chose where it points; "
                "give --work a directory, not a link to one")
    if not stat.S_ISDIR(mode):
        return "is not a directory; give --work a directory"
    if status.st_uid not in (0, os.getuid()):
        return (f"belongs to {user_name(status.st_uid)}, neither root nor the user "
                f"running the check, who could change what the check keeps there; "
                f"give --work a directory of your own")
    if mode & 0o022 and not mode & stat.S_ISVTX:
        who = "others" if mode & 0o002 else "its group"
        return (f"may be written by {who} and has no sticky bit, so they could replace "
                f"what the check keeps there; take their write access away "
                f"(chmod go-w) or give --work another directory")
    return None


def set_mode_and_owner(path, mode, owner=None):
    """Gives a directory just made exactly this mode, whatever the umask, and
    hands it to a user, through a descriptor that no link can redirect."""
    fd = os.open(path, os.O_RDONLY | os.O_DIRECTORY | os.O_NOFOLLOW)
    try:
        os.fchmod(fd, mode)
        if owner:
            os.fchown(fd, owner.pw_uid, owner.pw_gid)
    finally:
        os.close(fd)


def make_directory(path, mode, owner=None):
    """Makes a directory that is not there yet; fails if anything is."""
    os.mkdir(path, mode)
    set_mode_and_owner(path, mode, owner)


def size(path):
    """What a directory holds, in bytes, not counting through links."""
    total = 0
    for root, _, files in os.walk(path):
        for name in files:
            try:
                total += os.lstat(os.path.join(root, name)).st_size
            except OSError:
                pass  # gone meanwhile
    return total


def in_megabytes(count):
    return f"{count / 2**20:.0f} MB"


def leave(tree_dir, passed):
    """Leaves a tree's directory as the next reader needs it: its logs, and
    its builds only if it failed, for a look. Returns what it left."""
    if not passed:
        return f"{tree_dir} keeps the failed tree's logs and builds, {in_megabytes(size(tree_dir))}"
    freed = 0
    # Only the check writes the tree's directory, so what is in it is what
    # the steps made; a build handed to the build user is removed as it is,
    # and rmtree removes a link found inside, not what it points at.
    for entry in os.scandir(tree_dir):
        if entry.is_dir(follow_symlinks=False):
            freed += size(entry.path)
            shutil.rmtree(entry.path)
    return (f"{tree_dir} keeps the tree's logs, {in_megabytes(size(tree_dir))}; "
            f"its builds, {in_megabytes(freed)}, are removed")


def copy_logs(tree_dir, into):
    """Copies a tree's logs, the regular files at the top of its directory,
    to a directory of the same name under another, replacing what an
    earlier run put there; links are not followed. Returns the copy's
    directory."""
    copy = Path(into) / Path(tree_dir).name
    if copy.is_dir() and not copy.is_symlink():
        shutil.rmtree(copy)
    copy.mkdir(parents=True)
    for entry in os.scandir(tree_dir):
        if entry.is_file(follow_symlinks=False):
            shutil.copyfile(entry.path, copy / entry.name, follow_symlinks=False)
    return copy


def remove(path):
    """Removes what a former run left at a path, which must be a directory
    the check can trust, as the work directory must; never through a link."""
    try:
        status = os.lstat(path)
    except FileNotFoundError:
        return
    reason = why_untrusted(status)
    if reason:
        raise Failure(f"{path}, left from before, {reason}")
    # On Linux rmtree works through descriptors, and removes a link found
    # inside rather than what it points at.
    shutil.rmtree(path)


def default_work():
    """The work directory unless one is given: one that no other user can
    have chosen or made."""
    if os.geteuid() == 0:
        # Root's cache lies in its home, which the build user cannot enter;
        # mkdtemp makes a name of its own, which no one can have planted.
        try:
            fresh = tempfile.mkdtemp(prefix="hellovelmorane-yocto-",
                                     dir=os.environ.get("TMPDIR") or "/var/tmp")
        except OSError as error:
            sys.exit(f"check-yocto-layer: cannot make a work directory in "
                     f"{error.filename}: {error.strerror}; set TMPDIR or give --work")
        set_mode_and_owner(fresh, PRIVATE_MODE)
        return fresh
    cache = os.environ.get("XDG_CACHE_HOME", "")
    return Path(cache if os.path.isabs(cache) else Path.home() / ".cache") / "hellovelmorane-yocto"


def work_directory(path):
    """The work directory, with any directory missing on the way to it made
    private; exits with the reason when it, or a directory above it, is one
    that the check cannot trust. Each directory is judged as it is, never
    through a link, before the next is made or entered."""
    work = Path(os.path.abspath(path))
    for directory in [*reversed(work.parents), work]:
        try:
            try:
                status = os.lstat(directory)
            except FileNotFoundError:
                try:
                    make_directory(directory, PRIVATE_MODE)
                except FileExistsError:
                    pass  # made by someone else meanwhile, and judged below
                status = os.lstat(directory)
        except OSError as error:
            sys.exit(f"check-yocto-layer: cannot make or look at {directory}: "
                     f"{error.strerror}")
        reason = why_untrusted(status)
        if reason:
            where = "" if directory == work else f" lies under {directory}, which"
            sys.exit(f"check-yocto-layer: the work directory {work}{where} {reason}")
    return work
