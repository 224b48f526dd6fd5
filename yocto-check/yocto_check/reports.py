"""Writing a JUnit report where a CI engine finds it: the one thing about
reports that touches a file, for each command that writes one."""

import os
import tempfile

from yocto_check import junit


def write_report(path, suites):
    """Writes the JUnit report of the suites to a path, whole or not at all,
    making any directory missing above it; returns why it could not, in a
    sentence, or None."""
    advice = "give --junit a file in a directory that you may write"
    if path.is_dir():
        return f"the JUnit report {path} is a directory; give --junit the path of a file"
    try:
        path.parent.mkdir(parents=True, exist_ok=True)
    except OSError as error:
        return (f"cannot make {error.filename}, the directory of the "
                f"JUnit report {path}: {error.strerror}; {advice}")
    made = None
    try:
        fd, made = tempfile.mkstemp(prefix=f".{path.name}.", dir=path.parent)
        with os.fdopen(fd, "wb") as out:
            out.write(junit.report(suites))
        # mkstemp makes it for its owner alone; a report is read as any file
        # made under the umask.
        umask = os.umask(0)
        os.umask(umask)
        os.chmod(made, 0o666 & ~umask)
        os.replace(made, path)
        return None
    except OSError as error:
        return (f"cannot write the JUnit report {path} in "
                f"{path.parent}: {error.strerror}; {advice}")
    finally:
        # Whatever stopped it, a cut too, it leaves no copy half written.
        if made and os.path.exists(made):
            os.unlink(made)
