"""What the check starts, and how a cancel ends all of it.

CI cancels a job with SIGTERM, and SIGKILL a few seconds later; a user
cancels with SIGINT. A signal to the job does not reach all that the check
starts: BitBake's server, bitbake-prserv and the tasks BitBake runs each
leave for a session of their own, and timeout, which the boot test runs the
emulator under, makes a process group of its own. So keep() splits the
check in two: a keeper, which adopts every process below it whose parent
ends (it is their subreaper) and, once the check ends however it ends,
ends whatever is left below it; and the check itself, in which SIGTERM and
SIGINT raise Cut where it is, so that the finally clauses on the way out
run. Once cut, the check starts and waits for nothing more (going_on()),
and end_all() ends every process below the keeper but the check: TERM, and
KILL for what is left after GRACE seconds.
"""

import ctypes
import os
import signal
import sys
import time

# The signals that cancel a check.
CUTS = (signal.SIGTERM, signal.SIGINT)
# How long what the check started has to end on TERM before it is killed:
# well within the few seconds that CI leaves before its own SIGKILL.
GRACE = 2.0
# How long KILL may take to end them: a process stuck in the kernel ends
# when it comes out, and the check does not wait on it for ever.
KILL_WAIT = 5.0
# prctl's option that makes a process the reaper of its orphaned descendants.
PR_SET_CHILD_SUBREAPER = 36

# The keeper's pid, in the check that keep() made.
keeper = None
# The signal that cut the check, by name, once one has.
cut = None
# Files that servers the check starts write, and remove as they stop, such
# as bitbake-prserv's pid file: one that end_all() kills leaves its file,
# which end_all() then removes.
server_files = set()


class Cut(BaseException):
    """SIGTERM or SIGINT, raised in the check where it was when the signal
    came. A BaseException, so that no step's except clause takes it for a
    fault of the step's own."""

    def __init__(self, name):
        super().__init__(f"cut by {name}")
        self.signal = name
        # The verdicts of the steps that the tree in hand had finished,
        # and its cut one, as the step runner leaves them.
        self.cases = ()

    @property
    def status(self):
        """The exit status of a command that a signal ended: 128 and its number."""
        return 128 + signal.Signals[self.signal].value


def keep():
    """Forks the keeper, which never returns, and returns in its child, the
    check, whose SIGTERM and SIGINT then raise Cut. Exits with a sentence
    where the system refuses the keeper its part."""
    libc = ctypes.CDLL(None, use_errno=True)
    if libc.prctl(PR_SET_CHILD_SUBREAPER, 1, 0, 0, 0) != 0:
        sys.exit(f"check-yocto-layer: cannot make itself the reaper of what it starts "
                 f"(prctl PR_SET_CHILD_SUBREAPER: {os.strerror(ctypes.get_errno())}), so a cancel "
                 "could leave BitBake's servers running; run it on Linux 3.4 or later")
    sys.stdout.flush()
    sys.stderr.flush()
    # Held back across the fork, until each side has its handlers: a signal
    # that comes meanwhile is then handled, not lost or fatal.
    held = signal.pthread_sigmask(signal.SIG_BLOCK, CUTS)
    check = os.fork()
    if check == 0:
        global keeper
        keeper = os.getppid()
        for signum in CUTS:
            signal.signal(signum, raise_cut)
        signal.pthread_sigmask(signal.SIG_SETMASK, held)
        return
    # The check is there to be signalled until it is reaped, below, with
    # these signals held back.
    for signum in CUTS:
        signal.signal(signum, lambda signum, _: os.kill(check, signum))
    signal.pthread_sigmask(signal.SIG_SETMASK, held)
    while True:
        # Which child ended, before it is reaped: once the check is, its pid
        # is free for another process, which nothing may then signal.
        ended = os.waitid(os.P_ALL, 0, os.WEXITED | os.WNOWAIT).si_pid
        if ended == check:
            signal.pthread_sigmask(signal.SIG_BLOCK, CUTS)
            _, status = os.waitpid(check, 0)
            break
        os.waitpid(ended, 0)
    end_below(os.getpid(), reaping=True)
    os._exit(os.WEXITSTATUS(status) if os.WIFEXITED(status) else 128 + os.WTERMSIG(status))


def raise_cut(signum, _):
    """The check's handler of SIGTERM and SIGINT: Cut, once; a signal that
    comes while the check is already ending changes nothing."""
    global cut
    if cut:
        return
    cut = signal.Signals(signum).name
    raise Cut(cut)


def going_on():
    """Raises Cut again where the check has been cut: from then on it starts
    and waits for nothing, so that it ends within CI's grace."""
    if cut:
        raise Cut(cut)


def below(root, spare=()):
    """The pids of the living processes below a process, the spared ones
    left out but not what is below them."""
    children = {}
    for entry in os.listdir("/proc"):
        if not entry.isdigit():
            continue
        try:
            with open(f"/proc/{entry}/stat") as stat:
                fields = stat.read().rpartition(")")[2].split()
        except OSError:
            continue  # gone meanwhile
        # A zombie has ended, and is its parent's to reap.
        if fields[0] not in ("Z", "X"):
            children.setdefault(int(fields[1]), []).append(int(entry))
    found, todo = [], [root]
    while todo:
        for pid in children.get(todo.pop(), ()):
            if pid not in spare:
                found.append(pid)
            todo.append(pid)
    return found


def signal_all(pids, signum):
    for pid in pids:
        try:
            os.kill(pid, signum)
        except ProcessLookupError:
            pass


def reap():
    """Reaps the children that have ended: only in the keeper, whose one
    child of its own, the check, has ended by then. (In the check it would
    take the exit status of a command from the code that waits for it.)"""
    while True:
        try:
            pid, _ = os.waitpid(-1, os.WNOHANG)
        except ChildProcessError:
            return
        if pid == 0:
            return


def end_below(root, spare=(), reaping=False):
    """Ends every process below a process but the spared ones: TERM, and
    then KILL for what is left after GRACE seconds, again for any that
    they start meanwhile; the keeper reaps those it adopted as they end.
    Returns the pids that it signalled and how many it had to kill."""
    termed = set()
    deadline = time.monotonic() + GRACE
    while time.monotonic() < deadline:
        left = below(root, spare)
        if not left:
            return termed, 0
        signal_all(set(left) - termed, signal.SIGTERM)
        termed.update(left)
        if reaping:
            reap()
        time.sleep(0.05)
    killed = set()
    deadline = time.monotonic() + KILL_WAIT
    while time.monotonic() < deadline:
        left = below(root, spare)
        if not left:
            break
        signal_all(left, signal.SIGKILL)
        killed.update(left)
        if reaping:
            reap()
        time.sleep(0.05)
    return termed | killed, len(killed)


def end_all():
    """Ends, from the check, every process below the keeper but the check
    itself, which adopted daemons included are; then removes the files
    that its servers leave. Without a keeper, what is below the check.
    Returns how many processes it ended, and how many of them it killed."""
    root = keeper if keeper and os.getppid() == keeper else os.getpid()
    ended, killed = end_below(root, spare={os.getpid()})
    for path in sorted(server_files):
        try:
            os.unlink(path)
        except FileNotFoundError:
            pass
    server_files.clear()
    return len(ended), killed
