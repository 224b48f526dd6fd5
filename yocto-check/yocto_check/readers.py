"""What yocto-check/check-yocto-layer reads and decides, apart from what it runs.

Each function here takes text that a tree, the layer or BitBake gave (a
layer.conf, the layer README, the output of bitbake -e or of a build) and
returns what the check makes of it; none runs a command or touches a file,
so each is tried on such text alone (yocto-check/tests).
"""

import re
import shlex

PN = "hellovelmorane"

# The layer README's section for builders that share BitBake's servers,
# whose blocks only the team step adds to a build's configuration.
TEAM_SECTION = "Building on more than one machine"

# The Python 3 each BitBake runs on, and whether its build environment wants
# Python 2 as "python": BitBake older than the first version, from the
# lowest to the highest Python 3. Newer BitBake runs on the machine's own.
INTERPRETERS = (
    # Sumo to zeus: their oe-init-build-env refuses a "python" that is not
    # Python 2, and their BitBake uses what Python 3.8 removed.
    ("1.46", ("3.5", "3.7"), True),
    # Dunfell and gatesgarth import collections.Mapping, gone in Python 3.10.
    ("1.50", ("3.5", "3.9"), False),
)


class Failure(Exception):
    """A clause of the check that does not hold: the reason, in a sentence,
    and the log that shows it."""

    def __init__(self, reason, log=None):
        super().__init__(reason)
        self.reason = reason
        self.log = log

    def __str__(self):
        return f"{self.reason} (see {self.log})" if self.log else self.reason


class Skip(Exception):
    """A step not run because whoever runs the check asked so: the reason."""


def attempt(name, call, log):
    """Runs one step, call(), and returns its verdict, what it said and the
    log a failure names: PASS and what it returned, SKIP and the reason
    where it was asked not to run, or FAIL and the reason with the log to
    read, the one the failure names or else log(), asked once the step has
    run; the log is None but for FAIL.
    Whatever the step raises becomes such a sentence, never a traceback."""
    try:
        return "PASS", call() or "", None
    except Skip as skip:
        return "SKIP", str(skip), None
    except Failure as failure:
        failure.log = failure.log or log()
        return "FAIL", str(failure), failure.log
    except Exception as error:  # noqa: BLE001: a step's fault is reported, never a traceback
        read = log()
        return "FAIL", f"{name} stopped on {type(error).__name__}: {error} (see {read})", read


def verdicts(steps, run):
    """Each step's verdict, in order: steps are (step, the steps it needs)
    and run(step) gives (verdict, what it said). A step runs whatever an
    earlier one that it does not need gave; one whose needs did not all pass
    is not run, and is SKIP with the reason."""
    passed = set()
    for step, needs in steps:
        unmet = [getattr(n, "__name__", str(n)) for n in needs if n not in passed]
        if unmet:
            verdict, said = "SKIP", f"not run, as {' and '.join(unmet)} did not pass"
        else:
            verdict, said = run(step)
        if verdict == "PASS":
            passed.add(step)
        yield step, verdict, said


def older(version, than):
    """Whether a dotted version is older than another."""
    def parts(dotted):
        return [int(p) for p in re.findall(r"\d+", dotted)]
    return parts(version) < parts(than)


def assigned(text, name):
    """The value of a plain NAME = "value" line in a conf file, or None."""
    m = re.search(rf'^{re.escape(name)} = "(.*)"$', text, re.M)
    return m.group(1) if m else None


def target_facts(target_env):
    """The NAME="VALUE" lines of cmake/target.env, by name."""
    return dict(re.findall(r'^([A-Z_]+)="([^"]*)"$', target_env, re.M))


def libc_version(libc):
    """The version that a glibc's libc.so.6 (its bytes) states, or None."""
    m = re.search(rb"release version (\d+\.\d+)", libc)
    return m.group(1).decode() if m else None


def cross_tools(standins_conf):
    """The cross tools that the stand-ins' HOSTTOOLS lets BitBake call, by
    the name after the target's prefix."""
    hosttools = re.search(r'^HOSTTOOLS \+= "(.*?)"$', standins_conf, re.M | re.S)
    return re.findall(r"\$\{TARGET_PREFIX\}(\S+)", hosttools.group(1)) if hosttools else []


def series(layer_conf):
    """The releases a layer's layer.conf declares, oldest first."""
    names = assigned(layer_conf, f"LAYERSERIES_COMPAT_{PN}")
    if not names:
        raise Failure(f"the layer's layer.conf has no LAYERSERIES_COMPAT_{PN}")
    return names.split()


def release(core_layer_conf):
    """A tree's release: the newest name its core layer gives itself (a
    master branch names the last release and the next)."""
    names = assigned(core_layer_conf, "LAYERSERIES_CORENAMES")
    if not names:
        raise Failure("the tree's meta/conf/layer.conf names no release")
    return names.split()[-1]


def bitbake_version(init):
    """The version in BitBake's lib/bb/__init__.py, or None."""
    m = re.search(r'^__version__ = "(.*)"$', init, re.M)
    return m.group(1) if m else None


def override(version):
    """The character before an override: "_" until BitBake 1.52 (honister)
    changed it to ":"."""
    return "_" if older(version, "1.52") else ":"


def interpreters(version):
    """The Python 3 a BitBake needs, as (lowest, highest), and whether it
    needs Python 2 as "python"; None where the machine's Python 3 serves."""
    for before, python3, python2 in INTERPRETERS:
        if older(version, before):
            return python3, python2
    return None


def qemuarm_is_armv5(qemuarm_conf):
    """Whether a tree's qemuarm machine is ARMv5TE, as sumo's and thud's
    are, rather than the target's ARMv7-A (warrior's and later)."""
    return bool(re.search(r"^require conf/machine/include/tune-arm926ejs\.inc$", qemuarm_conf, re.M))


def standin_confs(version, armv5):
    """The stand-ins' conf files (yocto-check/standins/conf) for a BitBake
    version, and whether the tree's qemuarm is ARMv5TE, in the order that
    local.conf requires them."""
    return (["standins.conf"] + (["beaglebone.conf"] if armv5 else [])
            + (["cmake-roots.conf"] if older(version, "1.46") else [])
            # The names with "++" in them, where BitBake runs on a Python
            # from 3.11 on.
            + ([] if interpreters(version) else ["cxx-provided.conf"]))


def within(version, span):
    """Whether a Python version (major.minor) lies in a (lowest, highest) span."""
    low, high = span
    return not older(version, low) and not older(high, version)


def readme_blocks(readme, order, name, kind, setting=None, within=None, apart=()):
    """The README's local.conf blocks for a release, joined as a user pastes
    them; with a setting, only those that assign it; with within, only those
    of that section ("## heading"), and never those of a section in apart.
    A block is a fence with no language whose first line names its
    releases: "# A to B" or "# A and later", in the order given (kind
    "release"), or "# any release" (kind "any"). A release not in the order
    is newer than all of them, as a master branch is."""
    rank = {r: i for i, r in enumerate(order)}
    here = rank.get(name, len(order))
    headings = [(m.start(), m.group(1)) for m in re.finditer(r"^## (.*)$", readme, re.M)]
    taken = []
    for match in re.finditer(r"^```(\w*)\n(.*?)^```$", readme, re.M | re.S):
        if match.group(1):
            continue
        section = next((h for start, h in reversed(headings) if start < match.start()), None)
        if (within is not None and section != within) or section in apart:
            continue
        block = match.group(2)
        first = block.splitlines()[0] if block else ""
        line = readme[:match.start()].count("\n") + 2
        if first == "# any release":
            wanted = kind == "any"
        elif (m := re.fullmatch(r"# (\w+) to (\w+)", first)) and m[1] in rank and m[2] in rank:
            wanted = kind == "release" and rank[m[1]] <= here <= rank[m[2]]
        elif (m := re.fullmatch(r"# (\w+) and later", first)) and m[1] in rank:
            wanted = kind == "release" and rank[m[1]] <= here
        else:
            raise Failure(f"README.md line {line}: a local.conf block must "
                          f"start with the releases it is for, not {first!r}")
        if wanted and (setting is None or re.search(rf"^{re.escape(setting)} = ", block, re.M)):
            taken.append(block)
    return "".join(taken)


def readme_commands(readme, heading):
    """The shell blocks (fences marked sh) of one section of the README, from
    its "## heading" line to the next such heading, in order."""
    section = re.search(rf"^## {re.escape(heading)}\n(.*?)(?=^## |\Z)", readme, re.M | re.S)
    if not section:
        raise Failure(f"the layer README has no section '## {heading}'")
    return re.findall(r"^```sh\n(.*?)^```$", section.group(1), re.M | re.S)


# The lines of the README's devtool workflow after which the check looks at
# what the workflow did, in the order they must come.
DEVTOOL_STAGES = (
    ("modify", rf"devtool modify {PN}"),
    ("deploy", rf"devtool deploy-target {PN} \S+"),
    ("pull", r"git -C \S+ pull .*"),
    ("reset", rf"devtool reset {PN}"),
    ("rebuild", rf"bitbake {PN}"),
)


def devtool_stages(blocks):
    """The README's devtool blocks, each with the stages that its lines end:
    the check runs a block, then looks at what each of them did. Raises
    Failure, naming the line, when a stage is missing or out of order."""
    stages = iter(DEVTOOL_STAGES)
    stage, last = next(stages), None
    staged = []
    for block in blocks:
        ended = []
        for line in block.splitlines():
            if stage and re.fullmatch(stage[1], line.strip()):
                ended.append(stage[0])
                stage, last = next(stages, None), line.strip()
        staged.append((block, ended))
    if stage:
        after = f" after its line '{last}'" if last else ""
        raise Failure(f"the layer README's devtool workflow has no line like '{stage[1]}'{after}")
    return staged


def latest_version(output):
    """What devtool latest-version found upstream: ("version", VERSION) or
    ("commit", HASH); None when it found neither. Sumo's devtool says it in
    NOTE: lines, later ones in INFO: lines."""
    m = re.search(r"^(?:INFO|NOTE): Latest version: (\S+)$", output, re.M)
    if m:
        return "version", m.group(1)
    m = re.search(r"^(?:INFO|NOTE): Latest commit: ([0-9a-f]{40})$", output, re.M)
    return ("commit", m.group(1)) if m else None


def upgrade_status(output):
    """The recipe's line of devtool check-upgrade-status --all: its state
    ("MATCH", "new commits", a newer version, "UNKNOWN_BROKEN"...) and the
    newest commit it names, or None; None when it has no such line."""
    m = re.search(rf"^(?:(?:INFO|NOTE): )?{PN} +\S+ +(new commits|\S+)(?: +\S+)?(?: +([0-9a-f]{{40}}))?",
                  output, re.M)
    return (m.group(1), m.group(2)) if m else None


def shown_variables(text):
    """The variables that bitbake -e shows, by name, with their values as
    BitBake expanded them. It writes each as NAME="value" (after "export "
    when exported), with quotes escaped and a line break as " \\" and a new
    line, after comment lines that give its history."""
    values = {}
    lines = iter(text.splitlines())
    for line in lines:
        m = re.match(r'^(?:export )?([\w${}/.:+-]+)="(.*)$', line)
        if not m:
            continue
        name, rest = m.groups()
        parts = []
        while rest.endswith(" \\"):
            parts.append(rest[:-2])
            rest = next(lines, '"')
        parts.append(rest[:-1] if rest.endswith('"') else rest)
        values[name] = "\n".join(parts).replace('\\"', '"')
    return values


def not_taking_effect(conf, shown, separator):
    """The lines of a conf file, as assignments in the release's override
    syntax (its separator, "_" or ":"), that do not show in the variables of bitbake -e: a value set
    whole must be the variable's, and each word appended must be one of
    its words. Each is a sentence."""
    faults = []
    for line in conf.splitlines():
        m = re.fullmatch(r'([\w:${}.-]+) (\?\?=|\?=|=|\+=) "(.*)"', line)
        if not m:
            continue
        var, value = m.group(1), m.group(3)
        appended = re.fullmatch(rf"(.+){re.escape(separator)}append", var)
        if appended:
            var = appended.group(1)
        have = shown.get(var)
        if have is None:
            faults.append(f"the README's line '{line}' does not take effect: "
                          f"bitbake -e shows no {var}")
        elif (not set(value.split()) <= set(have.split())) if appended else have != value:
            faults.append(f"the README's line '{line}' does not take effect: "
                          f'{var}="{have}"')
    return faults


def plain_version(pv):
    """The project's version in a PV that carries the revision after "+git"."""
    return pv.split("+git")[0]


def recipe_faults(shown, repository, revision, separator):
    """What bitbake -e must show of the recipe by default: the commit checked
    out in the project's repository as the source, a version that carries
    it, and the three packages holding what they ship. Each fault is a
    sentence."""
    faults = []
    uri = shown.get("SRC_URI", "")
    parts = uri.split(";")
    if parts[0] != f"git://{repository}" or not {"protocol=file", "usehead=1"} <= set(parts) \
            or any(p.startswith("branch=") for p in parts):
        faults.append(f"SRC_URI is not the commit checked out in the project's repository: {uri}")
    if shown.get("SRCREV") != revision:
        faults.append(f"SRCREV is {shown.get('SRCREV')}, not the commit checked out, {revision}")
    pv, pkgv = shown.get("PV", ""), shown.get("HELLOVELMORANE_CHECK_PKGV", "")
    if "+git" not in pv or not pkgv.startswith(pv) or revision[:10] not in pkgv:
        faults.append(f"the version PV={pv!r} and the package version {pkgv!r} do not "
                      f"carry +git and the revision {revision[:10]}")
    elif "SRCPV" in shown and shown["SRCPV"] and revision[:10] not in pv:
        faults.append(f"PV={pv!r} does not carry the revision {revision[:10]}, "
                      f"which SRCPV gives in this release")

    def files(package):
        return shown.get(f"FILES{separator}{package}", "").split()
    if "/usr/bin/*" not in files(PN):
        faults.append(f"the program's package does not hold /usr/bin: {' '.join(files(PN))}")
    if "/usr/share/man" not in files(f"{PN}-doc"):
        faults.append(f"the doc package does not hold the manual pages: {' '.join(files(f'{PN}-doc'))}")
    if f"{PN}-ptest" not in shown.get("PACKAGES", "").split() or \
            f"/usr/lib/{PN}/ptest" not in files(f"{PN}-ptest"):
        faults.append(f"no {PN}-ptest package holding /usr/lib/{PN}/ptest: "
                      f"PACKAGES={shown.get('PACKAGES', '')}")
    return faults


def source_choice_faults(readme_any, shown):
    """Whether the README's choice of source reaches SRC_URI and SRCREV."""
    uri = assigned(readme_any, "HELLOVELMORANE_GIT_URI")
    srcrev = assigned(readme_any, "HELLOVELMORANE_SRCREV")
    if uri and srcrev and shown.get("SRC_URI", "").startswith(uri + ";") \
            and shown.get("SRCREV") == srcrev:
        return []
    return [f"the README's choice of source does not reach SRC_URI and SRCREV: "
            f"SRC_URI={shown.get('SRC_URI', '')} SRCREV={shown.get('SRCREV', '')}"]


def first_error(output):
    """The line that says why a BitBake command failed, or None."""
    m = re.search(r"^(ERROR.*|.*AssertionError.*|FAIL.*)$", output, re.M)
    return m.group(1) if m else None


def yocto_check_layer_passes(output):
    """Whether yocto-check-layer's summary passes the layer."""
    return bool(re.search(rf"^INFO: (meta-)?{PN} \.\.\. PASS$", output, re.M))


# What sumo says at every parse of a layer whose only recipe is skipped.
NO_RECIPE = re.compile(rf"^WARNING: No bb files matched BBFILE_PATTERN_{PN} ")


def parse_faults(output, skipped=False):
    """What bitbake -p says against the layer: errors, or warnings naming it;
    where its recipe is to be skipped, but that the layer then has none."""
    if not re.search(r"complete .* 0 errors\.", output):
        return ["bitbake -p reports errors"]
    # The check's own work directory is named after the project, too.
    return [f"bitbake -p warns about the layer: {w}" for w in re.findall(
        rf"^WARNING:.*{PN}(?!-yocto-).*$", output, re.M) if not (skipped and NO_RECIPE.match(w))]


def build_faults(output):
    """Errors, and warnings about the recipe, in a build's output."""
    return [f"bitbake {PN} reports {line}" for line in re.findall(r"^ERROR:.*$", output, re.M)] + \
        [f"bitbake {PN} warns: {line}" for line in re.findall(rf"^WARNING: {PN}-.*$", output, re.M)]


def listed_version(output):
    """The recipe's version as bitbake -s lists it ("PN  :PV-PR", after an
    epoch where it has one), or None."""
    m = re.search(rf"^{PN} +:(?:\d+:)?(\S+)", output, re.M)
    return m.group(1) if m else None


def version_faults(shown, revision, listed, packaged, recorded):
    """Whether every place that states the recipe's version agrees with
    what bitbake -e shows: bitbake -s, the package (its Version field), and
    what buildhistory and SPDX documents record (what, which of PV, PKGV
    or "revision" it states, and its value). Each fault is a sentence."""
    pv, pr = shown.get("PV", ""), shown.get("PR", "")
    pkgv = shown.get("HELLOVELMORANE_CHECK_PKGV", "").replace("AUTOINC", "0")
    faults = []
    if listed != f"{pv}-{pr}":
        faults.append(f"bitbake -s lists {listed}, not PV-PR, {pv}-{pr}")
    if packaged != f"{pkgv}-{pr}" or not packaged.startswith(pv.replace("AUTOINC", "0")) \
            or revision[:10] not in packaged:
        faults.append(f"the package is versioned {packaged}, not {pkgv}-{pr}, which starts "
                      f"with PV and carries the revision {revision[:10]}")
    for what, kind, version in recorded:
        wanted = {"PV": pv, "PKGV": pkgv, "revision": revision}[kind]
        if version != wanted:
            faults.append(f"{what} is {version}, not {wanted}")
    return faults


def buildhistory_value(latest, name):
    """A variable's value in one of buildhistory's "latest" files (NAME =
    VALUE lines), or None."""
    m = re.search(rf"^{re.escape(name)} = (.*)$", latest, re.M)
    return m.group(1) if m else None


def spdx_versions(document):
    """What an SPDX document (its JSON, version 2.2 or 3) says of the
    recipe: ("PV", the version of its package) and ("revision", the commit
    that its git source names), as pairs."""
    found = []
    for element in document.get("packages", []) + document.get("@graph", []):
        version = element.get("versionInfo", element.get("software_packageVersion"))
        if element.get("name") == PN and version:
            found.append(("PV", version))
        location = element.get("downloadLocation", element.get("software_downloadLocation")) or ""
        if location.startswith("git+"):
            found.append(("revision", location.rpartition("@")[2]))
    return found


def tasks_run(output):
    """The recipe's tasks that a build ran, as knotty reports them ("NOTE:
    recipe PN-PV-PR: task do_X: Started"), in order."""
    return re.findall(rf"^NOTE: recipe {PN}-\S+: task (do_\w+): Started$", output, re.M)


def skipped_reason(output):
    """Why BitBake skipped the recipe, as a failed build of it says
    ("PN was skipped: REASON"), or None."""
    m = re.search(rf"^{PN} was skipped: (.*)$", output, re.M)
    return m.group(1) if m else None


def signature(sigdata_name):
    """The task hash in the name of a file that bitbake -S wrote."""
    m = re.search(r"\.sigdata\.([0-9a-f]{32,})$", sigdata_name)
    return m.group(1) if m else None


def build_summary(output):
    """How many tasks a build attempted, and the QA notes it made."""
    tasks = re.findall(r"^NOTE: Tasks Summary: Attempted (\d+) tasks", output, re.M)
    notes = sorted(set(re.findall(rf"^NOTE: {PN}-.*QA Issue:.*\[([\w-]+)\]$", output, re.M)))
    return f"{tasks[-1] if tasks else 'no'} tasks, QA notes: {', '.join(notes) or 'none'}"


def fails_over_checksum(output):
    """Whether a failing populate_lic failed over the licence checksum."""
    return bool(re.search(r"LIC_FILES_CHKSUM|md5 mismatch|license-checksum", output))


def fails_in_packaging(output):
    """Whether a failing build failed packaging QA over a file not shipped."""
    return "installed but not shipped" in output or "installed-vs-shipped" in output


# BusyBox renamed options between Poky's releases: the new name, and the old.
BUSYBOX_RENAMES = {"CONFIG_FLOAT_DURATION": "CONFIG_FEATURE_FLOAT_SLEEP"}


def busybox_missing(defconfig, needs):
    """The options that the on-target test needs (the CONFIG_...=y lines in
    needs) which a BusyBox defconfig leaves out, under either name that
    BusyBox's releases gave them."""
    enabled = set(re.findall(r"^(CONFIG_\w+)=y$", defconfig, re.M))
    return [n for n in re.findall(r"^(CONFIG_\w+)=y$", needs, re.M)
            if n not in enabled and BUSYBOX_RENAMES.get(n) not in enabled]


def deb_files(listing):
    """The files in a package, from dpkg-deb -c: each as (mode, path)."""
    files = []
    for line in listing.splitlines():
        fields = line.split(maxsplit=5)
        if len(fields) == 6 and not fields[0].startswith("d"):
            path = fields[5].split(" -> ")[0]
            files.append((fields[0], path[1:] if path.startswith("./") else path))
    return files


# What each package must hold, and with what mode (None for any).
PACKAGED = ((PN, "/usr/bin/HelloVelmorane", "-rwxr-xr-x"),
            (f"{PN}-doc", "/usr/share/man/man1/HelloVelmorane.1", None),
            (f"{PN}-ptest", f"/usr/lib/{PN}/ptest/run-ptest", "-rwxr-xr-x"),
            (f"{PN}-dbg", "/usr/bin/.debug/HelloVelmorane", None))


def package_faults(files, ptest_depends):
    """What the packages, as {name: deb_files}, lack; and whether the test
    package's Depends field pulls in the program."""
    faults = [f"{package} does not hold {path}{' with mode ' + mode if mode else ''}"
              for package, path, mode in PACKAGED
              if not any(p == path and mode in (None, m) for m, p in files.get(package, []))]
    if not re.search(rf"(^|, ){PN}( |,|$)", ptest_depends.strip()):
        faults.append(f"{PN}-ptest does not depend on {PN}: Depends: {ptest_depends.strip()}")
    return faults


def pkgdata_version(runtime):
    """The version of a package as its build's pkgdata/runtime file gives
    it (PKGV: and PKGR: lines), as PKGV-PKGR; None without both."""
    fields = dict(re.findall(r"^(PKGV|PKGR): (.*)$", runtime, re.M))
    return f"{fields['PKGV']}-{fields['PKGR']}" if len(fields) == 2 else None


# BitBake's servers that a team's builders share, and the options of each
# that say where it listens and where it keeps its database and log.
SERVERS = {
    "bitbake-prserv": {"address": ("--host", "--port"), "files": ("--file", "--log"), "needs": ("--start",)},
    "bitbake-hashserv": {"address": ("--bind",), "files": ("--database",), "needs": ()},
}


def server_lines(blocks):
    """The lines of shell blocks that start or stop BitBake's servers, each
    as its words, by the server's name, and "NAME --stop" for a line that
    stops it."""
    found = {}
    for block in blocks:
        for line in block.splitlines():
            words = shlex.split(line, comments=True)
            if words and words[0] in SERVERS:
                found[words[0] + (" --stop" if "--stop" in words else "")] = words
    return found


def script_options(script):
    """The long options that a BitBake script (its Python) declares, as
    optparse's add_option and argparse's add_argument give them."""
    return set(re.findall(r"""add_(?:option|argument)\((?:\s*["']-\w["'],)?\s*["'](--[\w-]+)["']""", script))


def served(words, host, port, directory, options):
    """A server's command line as the README gives it (words), to listen on
    host and port and keep its files in directory; options are the long
    options that the release's script declares. Raises Failure, naming the
    line, where the line lacks what the check must replace or uses an
    option that the release's script lacks."""
    line = " ".join(words)
    server = SERVERS[words[0]]
    unknown = [w for w in words[1:] if w.startswith("--") and w not in options]
    if unknown:
        raise Failure(f"the README's line '{line}' gives {', '.join(unknown)}, which this "
                      f"release's {words[0]} does not take")
    required = server["address"] + (() if "--stop" in words else server["files"] + server["needs"])
    missing = [o for o in required if o not in words]
    if missing:
        raise Failure(f"the README's line '{line}' gives no {', '.join(missing)}")
    out = list(words)
    for i, word in enumerate(words[:-1]):
        value = words[i + 1]
        if word == "--host":
            out[i + 1] = host
        elif word == "--port":
            out[i + 1] = str(port)
        elif word == "--bind":
            out[i + 1] = f"{host}:{port}"
        elif word in server["files"]:
            out[i + 1] = f"{directory}/{value.rpartition('/')[2]}"
    return out


def hash_table(tables):
    """The table of a hash-equivalence server's database that holds the
    unique hashes it gave, among its tables' names; None if none does."""
    for name in ("unihashes_v3", "unihashes_v2", "tasks_v2"):
        if name in tables:
            return name
    return None


def prserv_error(output):
    """The line in which a failed build says that it cannot reach its PR
    service, or None."""
    m = re.search(r"^(?:ERROR|CRITICAL|FATAL): .*(?:PR ?service|PRAUTO).*$", output, re.M | re.I)
    return m.group(0) if m else None


def prserv_server_faults(daemon_log):
    """How many times a BitBake server that sets up its PR connection as it
    starts (sumo to dunfell) stopped at once because it could not reach the
    PR service, in the part of its bitbake-cookerdaemon.log given, and why,
    in BitBake's words: its fatal message and the error under it (None
    where no start stopped so)."""
    fault = None
    stopped = 0
    for start in re.split(r"^--- Starting bitbake server pid", daemon_log, flags=re.M)[1:]:
        fatal = re.search(r'bb\.fatal\("(Unable to start PR Server[^"]*)"\)', start)
        if fatal and re.search(r"^prserv\.serv\.PRServiceConfigError", start, re.M):
            stopped += 1
            cause = re.search(r"^(\w*(?:Error|Exception): .*)$", start, re.M)
            fault = fatal.group(1) + (f" ({cause.group(1)})" if cause else "")
    return stopped, fault


def package_differences(first, second):
    """How two builds' packages differ, given each build's as {file name:
    digest of its bytes}: sentences for a package that only one build
    made, then the names of those whose bytes differ, in name order."""
    missing = [f"only the {which} build made {name}"
               for which, here, there in (("first", first, second), ("second", second, first))
               for name in sorted(here) if name not in there]
    return missing, [name for name in sorted(first) if name in second and first[name] != second[name]]


def member_differences(first, second):
    """How one package's data.tar differs between two builds, given each as
    a list, in the archive's order, of (member, {attribute: value}), where
    a regular file's attributes hold the digest of its content: a sentence
    per member that differs, first in the first build's order."""
    theirs = dict(second)
    ours = dict(first)
    faults = []
    for member, attributes in first:
        if member not in theirs:
            faults.append(f"{member} is only in the first build's")
            continue
        other = theirs[member]
        changed = [f"{name} {attributes.get(name)} and {other.get(name)}"
                   for name in sorted(set(attributes) | set(other))
                   if attributes.get(name) != other.get(name) and name != "digest"]
        if attributes.get("digest") != other.get("digest"):
            changed.insert(0, "content")
        if changed:
            faults.append(f"{member} differs in {', '.join(changed)}")
    faults += [f"{member} is only in the second build's" for member, _ in second if member not in ours]
    return faults


def diffoscope_first_difference(report):
    """The first difference that diffoscope's JSON report (--json) names,
    as the path of nested files down to it and the first lines removed and
    added there, or its comment; None where it names none. A listing of an
    archive's members ("file list") differs whenever a member's size does,
    so a difference in a member comes first where there is one."""
    found = []

    def walk(node, path):
        here = path + [node.get("source1", "?")] if path is not None else []
        diff = node.get("unified_diff")
        if diff or node.get("comments"):
            lines = (diff or "").splitlines()
            removed = next((line[1:] for line in lines if line.startswith("-")), None)
            added = next((line[1:] for line in lines if line.startswith("+")), None)
            said = (f"{removed!r} became {added!r}" if removed is not None and added is not None
                    else "; ".join(node.get("comments") or []) or "they differ")
            found.append((node.get("source1") == "file list", " > ".join(here) + ": " + said if here else said))
        for child in node.get("details") or []:
            walk(child, here)
    walk(report, None)
    return min(found, key=lambda listing_and_said: listing_and_said[0])[1] if found else None
