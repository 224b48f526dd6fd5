"""A team's builders: two build directories, each with a clone of the
project of its own, that share BitBake's PR server, its hash-equivalence
server and a shared-state mirror, as the layer README's section for more
than one machine says."""

import filecmp
import glob
import re
import shlex
import socket
import sqlite3
import time
from pathlib import Path

from yocto_check import processes, readers
from yocto_check.project import LAYER
from yocto_check.readers import PN, Failure, Skip
from yocto_check.runner import end_session, run_here
from yocto_check.steps.common import builder_directory, built_of, clone, fail_on, head_of, sorts_above

# How the README names the servers and the mirror, which the step replaces
# with its own loopback address, ports and directory.
PRSERV_PLACEHOLDER = "prserv.example.net:8585"
HASHSERV_PLACEHOLDER = "hashserv.example.net:8686"
MIRROR_PLACEHOLDER = "/srv/sstate-mirror"
LOOPBACK = "127.0.0.1"
# A PR server of the build directory's own, as one builder alone has it.
PRIVATE_PRSERV = 'PRSERV_HOST = "localhost:0"'

# How long a build with the PR server stopped may take to fail: the time it
# takes to parse, several times over.
STOPPED_BUILD_SECONDS = 600
# How often a BitBake that restarts its server is seen to do so before the
# step takes it for the loop it is.
SERVER_STARTS = 3


def free_port():
    """A port on the loopback address that nothing listens on now."""
    with socket.socket() as probe:
        probe.bind((LOOPBACK, 0))
        return probe.getsockname()[1]


def listening(port, seconds, alive=lambda: True):
    """Whether something accepts connections on a loopback port within so
    many seconds, while alive() holds."""
    deadline = time.monotonic() + seconds
    while time.monotonic() < deadline and alive():
        try:
            with socket.create_connection((LOOPBACK, port), timeout=1):
                return True
        except OSError:
            time.sleep(0.2)
    return False


def team(tree):
    """Builder A and builder B, each in a build directory and with a clone
    of the project at paths of their own, with the README's blocks for the
    release and the tree's own servers on loopback: A builds commit 1, B
    builds it again from the mirror without compiling, into A's package; B
    builds commit 2, A commit 3, and the three versions sort in commit
    order, although commit 2's hash sorts below commit 1's. With the PR
    server stopped, a build fails with BitBake's error and adds no package
    that sorts at or below those built. With a PR server of its own, B
    versions commit 4 below commit 3, which the order must tell."""
    blocks = tree.readme_team
    if "PRSERV_HOST" not in blocks:
        raise Failure(f"the layer README's section '{readers.TEAM_SECTION}' has no local.conf block "
                      f"for {tree.release} that sets PRSERV_HOST")
    commands = readers.server_lines(readers.readme_commands((LAYER / "README.md").read_text(),
                                                            readers.TEAM_SECTION))
    hashserv = "BB_HASHSERVE" in blocks
    wanted = ["bitbake-prserv"] + (["bitbake-hashserv"] if hashserv else [])
    scripts = {name: tree.bitbake / "bin" / name for name in wanted}
    for name in wanted:
        if name not in commands:
            raise Failure(f"the layer README's section '{readers.TEAM_SECTION}' gives no line "
                          f"that starts {name}")
        if not scripts[name].is_file():
            raise Failure(f"the README's blocks for {tree.release} use {name}, which "
                          f"BitBake {tree.version} lacks ({scripts[name]})")
    stop_line = commands.get("bitbake-prserv --stop")
    if not stop_line:
        raise Failure(f"the layer README's section '{readers.TEAM_SECTION}' does not say how to stop "
                      "bitbake-prserv")
    servers = tree.dir / "servers"
    builder_directory(servers)
    ports = {name: free_port() for name in wanted}
    # The options each of the release's own scripts declares.
    options = {name: readers.script_options(scripts[name].read_text()) for name in wanted}
    started = []
    said = []
    try:
        # The PR server, as the README starts it; it puts itself in the
        # background and writes its pid where --stop finds it.
        prserv = readers.served(commands["bitbake-prserv"], LOOPBACK, ports["bitbake-prserv"], servers,
                                options["bitbake-prserv"])
        stop_words = readers.served(stop_line, LOOPBACK, ports["bitbake-prserv"], servers,
                                    options["bitbake-prserv"])
        # Its pid file, which a cut that must kill it leaves to end_all().
        processes.server_files.add(prserv_pidfile(ports["bitbake-prserv"]))
        # What the daemon writes goes to a file, so that it holds no pipe of
        # the check's open.
        tree.bitbake_in("team-prserv", f"{shlex.join(prserv)} >{servers}/prserv.out 2>&1 </dev/null; "
                        f"status=$?; cat {servers}/prserv.out; exit $status", build_dir=servers)
        started.append(("bitbake-prserv", stop_words))
        if not listening(ports["bitbake-prserv"], 30):
            raise Failure(f"bitbake-prserv does not listen on {LOOPBACK}:{ports['bitbake-prserv']}",
                          tree.log("team-prserv"))
        if hashserv:
            words = readers.served(commands["bitbake-hashserv"], LOOPBACK, ports["bitbake-hashserv"],
                                   servers, options["bitbake-hashserv"])
            # It stays in the foreground, in a session that stop_server ends.
            hashserv_process = tree.start_in("team-hashserv", shlex.join(words), build_dir=servers)
            started.append(("bitbake-hashserv", hashserv_process))
            if not listening(ports["bitbake-hashserv"], 30, lambda: hashserv_process.poll() is None):
                log = tree.log("team-hashserv")
                raise Failure(f"bitbake-hashserv does not listen on {LOOPBACK}:{ports['bitbake-hashserv']}: "
                              f"{log.read_text(errors='replace')[-300:]}", log)
        said.extend(builders(tree, blocks, ports, servers, started))
    finally:
        for name, how in reversed(started):
            stop_server(tree, name, how, servers)
    if hashserv:
        tree.team_hashes = hashes_held(servers)
    return "; ".join(said)


def prserv_pidfile(port):
    """Where bitbake-prserv, of every release, writes its pid, which --stop
    reads."""
    return Path(f"/tmp/PRServer_{LOOPBACK}_{port}.pid")


def process_alive(pid):
    return run_here(["kill", "-0", str(pid)]).returncode == 0


def stop_server(tree, name, how, servers):
    """Stops a server that the step started: the PR server as the README
    stops it, and then by the pid it wrote if it is still there; the hash
    server by ending the session it runs in."""
    if name == "bitbake-prserv":
        pidfile = prserv_pidfile(how[how.index("--port") + 1])
        pid = None
        try:
            pid = int(pidfile.read_text().strip())
        except (OSError, ValueError):
            pass
        try:
            tree.bitbake_in("team-prserv-stop", shlex.join(how), build_dir=servers)
        except Failure:
            pass
        if pid and process_alive(pid):
            run_here(["kill", str(pid)])
        processes.server_files.discard(pidfile)
    else:
        end_session(how)


def hashes_held(servers):
    """How many unique hashes the hash server's database holds."""
    found = glob.glob(f"{servers}/*.db")
    if not found:
        return 0
    with sqlite3.connect(f"file:{found[0]}?mode=ro", uri=True) as db:
        tables = {row[0] for row in db.execute("SELECT name FROM sqlite_master WHERE type='table'")}
        table = readers.hash_table(tables)
        return db.execute(f"SELECT COUNT(*) FROM {table}").fetchone()[0] if table else 0


def builders(tree, blocks, ports, servers, started):
    """The two builders' builds, as the team step says."""
    mirror = tree.env["SSTATE_DIR"]
    conf = (blocks.replace(PRSERV_PLACEHOLDER, f"{LOOPBACK}:{ports['bitbake-prserv']}")
            .replace(HASHSERV_PLACEHOLDER, f"{LOOPBACK}:{ports.get('bitbake-hashserv', 0)}")
            .replace(MIRROR_PLACEHOLDER, mirror))
    if MIRROR_PLACEHOLDER not in blocks or "SSTATE_MIRRORS" not in blocks:
        raise Failure(f"the README's blocks for {tree.release} set no SSTATE_MIRRORS at {MIRROR_PLACEHOLDER}")
    layers = (tree.build_dir / "conf" / "bblayers.conf").read_text()
    local = (tree.build_dir / "conf" / "local.conf").read_text()
    team_dir = tree.dir / "team"
    dirs = {}
    for name in ("a", "b"):
        checkout = team_dir / f"builder-{name}" / "HelloVelmorane"
        clone(tree, f"team-{name}-clone", checkout, f"git checkout -q -B main {tree.revision}")
        build_dir = team_dir / f"build-{name}"
        builder_directory(build_dir)
        (tree.dir / f"team-{name}-bblayers.conf").write_text(
            re.sub(rf"{re.escape(str(tree.layer))}(?=[\s\"])", str(checkout / LAYER.name), layers))
        # Builder A fills the mirror: its shared state is the mirror's.
        (tree.dir / f"team-{name}-local.conf").write_text(
            local + (f'SSTATE_DIR = "{mirror}"\n' if name == "a" else "") + conf)
        tree.bitbake_in(f"team-{name}-conf", f"cp {tree.dir}/team-{name}-local.conf conf/local.conf && "
                        f"cp {tree.dir}/team-{name}-bblayers.conf conf/bblayers.conf", build_dir=build_dir)
        dirs[name] = (checkout, build_dir, tree.env["DEPLOY_DIR_DEB"].replace(str(tree.build_dir), str(build_dir), 1))
    a_checkout = dirs["a"][0]

    def git(name, command):
        tree.bitbake_in(f"team-{name}-git", f"git -C {dirs[name][0]} {command}")

    def plain(revision):
        return f"{readers.plain_version(tree.env['PV'])}+git0+{revision[:10]}-r0"

    # Commits on A's main: the second one's hash sorting below the first's,
    # so that the versions sort by the PR server's counts or not at all.
    for first_try in range(1, 21):
        git("a", f"commit -q --allow-empty -m {shlex.quote(f'A commit of the team, first ({first_try})')}")
        first = head_of(a_checkout)
        for number in range(1, 21):
            git("a", f"commit -q --allow-empty -m {shlex.quote(f'A commit of the team, second ({number})')}")
            second = head_of(a_checkout)
            if sorts_above(plain(first), plain(second)):
                break
            git("a", "reset -q --hard HEAD~1")
        else:
            git("a", "reset -q --hard HEAD~1")
            continue
        break
    else:
        raise Failure("no two commits, the second one's hash sorting below the first's, in 400 tries",
                      tree.log("team-a-git"))
    git("a", "commit -q --allow-empty -m 'A commit of the team, third'")
    third = head_of(a_checkout)
    git("a", "commit -q --allow-empty -m 'A commit of the team, built with the PR server stopped'")
    fourth = head_of(a_checkout)
    git("b", f"fetch -q {a_checkout} main")

    def build(name, revision, label):
        git(name, f"checkout -q -B main {revision}")
        log_name = f"team-{name}-build-{label}"
        out = tree.bitbake_in(log_name, f"bitbake {PN}", build_dir=dirs[name][1])
        fail_on(readers.build_faults(out), tree.log(log_name))
        deb, version = built_of(dirs[name][2], revision, tree.log(log_name))
        return out, deb, version

    said = []
    _, deb_1, v1 = build("a", first, "1")
    out, deb_1b, v1b = build("b", first, "1")
    log = tree.log("team-b-build-1")
    ran = readers.tasks_run(out)
    if "do_compile" in ran or not any(t.endswith("_setscene") for t in ran):
        raise Failure(f"builder B ran {', '.join(ran) or 'no task'} of {PN} for the commit that A built, "
                      "not its setscene tasks alone", log)
    if v1b != v1:
        raise Failure(f"builder B's package of the commit A built is {v1b}, not A's {v1}", log)
    if not filecmp.cmp(deb_1, deb_1b, shallow=False):
        raise Failure(f"builder B's package of the commit A built, {deb_1b.name}, is not A's byte for byte", log)
    said.append(f"B built A's commit from the mirror with {', '.join(ran)}, into A's {v1}, byte for byte")
    _, _, v2 = build("b", second, "2")
    _, _, v3 = build("a", third, "3")
    if not in_commit_order([v1, v2, v3]):
        raise Failure(f"A's commit 1, B's commit 2 and A's commit 3 are versioned {v1}, {v2}, {v3}, "
                      "which do not sort in commit order", tree.log("team-a-build-3"))
    said.insert(0, f"A {v1}, B {v2}, A {v3}, in commit order, though commit 2's hash sorts below commit 1's")

    # The PR server stopped, as the README stops it.
    name, how = started[0]
    stop_server(tree, name, how, dirs["a"][1])
    started.pop(0)
    built = {deb: version_of(deb) for name in dirs for deb in debs(dirs[name][2])}
    git("a", f"checkout -q -B main {fourth}")
    said.append(build_without_prserv(tree, dirs["a"][1]))
    lower = [deb.rpartition("/")[2] for name in dirs for deb in debs(dirs[name][2])
             if deb not in built and not sorts_above(version_of(deb), v3)]
    if lower:
        raise Failure(f"with the PR server stopped, the build made {', '.join(lower)}, which sorts at or "
                      f"below {v3}", tree.log("team-a-build-stopped"))

    # The fault the shared server mends, as a broken input of the order:
    # builder B with a PR server of its own counts from 0 again. (The team
    # builds without buildhistory, as every step after versions does, so no
    # QA refuses the package before the order can.)
    (tree.dir / "team-b-private.conf").write_text(
        local + re.sub(r"^PRSERV_HOST = .*$", PRIVATE_PRSERV, conf, flags=re.M))
    tree.bitbake_in("team-b-private-conf", f"cp {tree.dir}/team-b-private.conf conf/local.conf",
                    build_dir=dirs["b"][1])
    _, _, v4 = build("b", fourth, "private")
    if in_commit_order([v3, v4]):
        raise Failure(f"with {PRIVATE_PRSERV} on builder B, its package of commit 4, {v4}, still sorts above "
                      f"A's commit 3, {v3}: the order cannot tell a count of B's own from the shared one",
                      tree.log("team-b-build-private"))
    said.append(f"with {PRIVATE_PRSERV} on B, commit 4 is {v4}, below A's commit 3, so the order fails, as it must")
    return said


def in_commit_order(versions):
    """Whether package versions, listed in commit order, sort so."""
    return all(sorts_above(later, earlier) for earlier, later in zip(versions, versions[1:]))


def build_without_prserv(tree, build_dir):
    """Builds with the PR server stopped; returns how the build failed, in
    BitBake's words. The BitBake of sumo to dunfell sets up the PR
    connection as its server starts, and a server that cannot stops at
    once; bitbake then starts another, without end. There the step watches
    the server's log, and stops bitbake once its server has stopped so
    SERVER_STARTS times."""
    log = tree.log("team-a-build-stopped")
    daemon_log = build_dir / "bitbake-cookerdaemon.log"
    seen = daemon_log.stat().st_size if daemon_log.exists() else 0
    restarts = readers.older(tree.version, "1.48")
    process = tree.start_in("team-a-build-stopped", f"bitbake {PN}", build_dir=build_dir)
    deadline = time.monotonic() + STOPPED_BUILD_SECONDS
    stopped, fault = 0, None
    try:
        while process.poll() is None and time.monotonic() < deadline:
            if restarts and daemon_log.exists():
                with open(daemon_log, "rb") as text:
                    text.seek(seen)
                    stopped, fault = readers.prserv_server_faults(text.read().decode(errors="replace"))
                if stopped >= SERVER_STARTS:
                    break
            time.sleep(1)
    finally:
        ended = process.poll() is not None
        if not ended:
            end_session(process)
    out = log.read_text(errors="replace")
    if ended:
        if process.returncode == 0:
            raise Failure("with the PR server stopped, the build passes, and must fail", log)
        error = readers.prserv_error(out)
        if not error:
            raise Failure(f"with the PR server stopped, the build fails without saying that it cannot reach it: "
                          f"{readers.first_error(out) or 'no error'}", log)
        return f"with the PR server stopped, the build fails: {error}"
    if stopped < SERVER_STARTS:
        raise Failure(f"with the PR server stopped, bitbake neither failed nor ended in {STOPPED_BUILD_SECONDS} s"
                      + (f"; its server stopped {stopped} times with '{fault}'" if fault else ""), log)
    return (f"with the PR server stopped, BitBake {tree.version} builds nothing and does not end: its server "
            f"stopped {stopped} times as it started, with '{fault}' ({daemon_log.name}), and bitbake started "
            "it again each time, until the step stopped bitbake")


def debs(deploy):
    return sorted(glob.glob(f"{deploy}/*/{PN}_*.deb"))


def version_of(deb):
    return run_here(["dpkg-deb", "-f", deb, "Version"]).stdout.strip()


def hash_equivalence(tree):
    """The team's builds reported their tasks to the shared hash server."""
    if "BB_HASHSERVE" not in tree.readme_team:
        has = (tree.bitbake / "bin" / "bitbake-hashserv").is_file()
        raise Skip(f"BitBake {tree.version} ({tree.release}) has "
                   + ("a bitbake-hashserv that speaks HTTP, which its BitBake does not ask"
                      if has else "no bitbake-hashserv")
                   + "; the README's blocks for it share no hashes")
    held = getattr(tree, "team_hashes", 0)
    if not held:
        raise Failure("the shared hash-equivalence server holds no hash after the team's builds: "
                      "its builders did not report to it", tree.log("team-a-build-1"))
    return f"the shared server holds {held} unique hashes of the team's tasks"
