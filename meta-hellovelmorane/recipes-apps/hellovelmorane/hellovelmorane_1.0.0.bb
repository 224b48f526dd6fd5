# nooelint: oelint.var.mandatoryvar.HOMEPAGE oelint.var.suggestedvar.BUGTRACKER oelint.var.suggestedvar.CVE_PRODUCT oelint.var.bbclassextend
# The linter's suppressions above: the project has no public address yet
# for HOMEPAGE and BUGTRACKER (patches and reports go to the maintainers, as
# the layer README says); no CVE names a product of it; and only the
# target's program ships, so there is no native or SDK variant.
SUMMARY = "Greets Velmorane on standard output every five seconds"
DESCRIPTION = "HelloVelmorane writes the line 'Hello, Velmorane' to standard output as soon as it starts and again after every five-second wait, until a signal ends it."
AUTHOR = "The HelloVelmorane authors <maintainers@users.noreply.c-seed-e97279b7.example>"
SECTION = "console/utils"
LICENSE = "MIT"
LIC_FILES_CHKSUM = "file://LICENSE;md5=1092ee2f78a4b3a0efa1d2e84e58f2f2"

# The source. By default the recipe builds the commit that the repository
# holding this layer has checked out, whatever its branches, so that the
# layer and what it builds come from one commit. Set these in local.conf to
# follow a branch (the newest commit on it), to build another clone (its
# main branch unless one is named) or to build a fixed commit.
# The repository is the one that holds the layer, three folders above this
# recipe. Where it lies is no input of the build: builders whose clones lie
# in different places share their shared state.
HELLOVELMORANE_REPOSITORY := "${@os.path.dirname(os.path.dirname(os.path.dirname(d.getVar('THISDIR'))))}"
HELLOVELMORANE_REPOSITORY[vardepvalue] = "the repository that holds meta-hellovelmorane"
HELLOVELMORANE_CHECKOUT = "git://${HELLOVELMORANE_REPOSITORY};protocol=file"
HELLOVELMORANE_GIT_URI ?= "${HELLOVELMORANE_CHECKOUT}"
HELLOVELMORANE_GIT_BRANCH ?= "${@'' if d.getVar('HELLOVELMORANE_GIT_URI') == d.getVar('HELLOVELMORANE_CHECKOUT') else 'main'}"
HELLOVELMORANE_SRCREV ?= "${@d.getVar('AUTOREV') if d.getVar('HELLOVELMORANE_GIT_BRANCH') else hellovelmorane_checked_out(d)}"

# The commit checked out in the layer's repository. The recipe is parsed
# anew when that changes: when HEAD moves, or the branch it is on does.
def hellovelmorane_checked_out(d):
    repository = d.getVar('HELLOVELMORANE_REPOSITORY')
    real = os.path.realpath(repository)

    # Tasks that run under pseudo look at it as root: git, which takes the
    # repository of another user for a dubious one, is told to trust this
    # one, whose layer BitBake runs anyway.
    def git(*arguments):
        return bb.process.run(['git', '-c', 'safe.directory=' + real, '-C', repository]
                              + list(arguments))[0].splitlines()

    def skip(why):
        # Parsed anew once a repository appears here or above.
        directory = real
        while True:
            bb.parse.mark_dependency(d, os.path.join(directory, '.git'))
            if directory == os.path.dirname(directory):
                break
            directory = os.path.dirname(directory)
        raise bb.parse.SkipRecipe("it builds the commit checked out in %s, which holds the layer, "
                                  "and %s; set HELLOVELMORANE_GIT_URI in local.conf to a clone of the "
                                  "project to build, as the layer README says"
                                  % (repository, why))
    try:
        top, revision = git('rev-parse', '--show-toplevel', '--verify', 'HEAD^{commit}')
    except bb.process.CmdError as error:
        skip("git finds no commit there (%s)" % str(error).strip().splitlines()[-1])
    if os.path.realpath(top) != real:
        skip("that is no git checkout of its own but lies in %s's" % top)
    names = git('rev-parse', '--symbolic-full-name', 'HEAD')
    files = ['HEAD', 'packed-refs', 'reftable/tables.list'] + [n for n in names if n.startswith('refs/')]
    for path in git('rev-parse', *[a for f in files for a in ('--git-path', f)]):
        bb.parse.mark_dependency(d, os.path.join(repository, path))
    return revision

# The version carries the revision, as VERSION+gitAUTOINC+REVISION up to
# mickledore; from nanbield on SRCPV is empty and the package class appends
# the revision to the package version. A build from a devtool workspace
# (EXTERNALSRC) has no revision: its version is VERSION+git, below every
# build of a commit. Up to zeus SRCPV cannot even be expanded there, so it
# is no dependency that BitBake would expand to hash PV; the revision is in
# the fetch's. EXTERNALSRC, empty but in a workspace, is expanded here
# rather than asked for: sumo's tinfoil, with which devtool reads the
# recipe, evaluates Python without the override that sets it.
EXTERNALSRC ??= ""
PV .= "+git${@'' if '''${EXTERNALSRC}''' else d.getVar('SRCPV')}"
PV[vardepsexclude] = "SRCPV"

SRC_URI = "${HELLOVELMORANE_GIT_URI};${@'branch=' + d.getVar('HELLOVELMORANE_GIT_BRANCH') if d.getVar('HELLOVELMORANE_GIT_BRANCH') else 'usehead=1'}"
SRCREV = "${HELLOVELMORANE_SRCREV}"

# The source is where each release's git fetcher puts it: in git under
# WORKDIR up to walnascar (styhead and walnascar unpack it into UNPACKDIR
# and move it there, where their devtool looks for it); from whinlatter on
# in the directory that BB_GIT_DEFAULT_DESTSUFFIX names, ${BP}, under
# UNPACKDIR, where their own S looks. (Up to mickledore ${BP} carries the
# revision, which the fetcher cannot ask for while it reads SRC_URI.)
S = "${@os.path.join(d.getVar('UNPACKDIR'), d.getVar('BB_GIT_DEFAULT_DESTSUFFIX')) if d.getVar('BB_GIT_DEFAULT_DESTSUFFIX') else os.path.join(d.getVar('WORKDIR'), 'git')}"

# Two things only code does. In a devtool workspace, the externalsrc class
# opens the fetcher before anything in the recipe has asked for the
# revision, as PV would in another recipe; langdale's and mickledore's
# fetcher then refuse a branch followed with AUTOREV, so the recipe asks
# first. And the test package needs the program: the ptest class says so
# from warrior on, but sumo's and thud's do not, and no line can say it in
# their override syntax that later releases' linters take; from honister
# on, where overrides are written with ":", the variable set here is unread.
# nooelint: oelint.task.noanonpython - nothing else runs before externalsrc's
python () {
    if d.getVar('EXTERNALSRC'):
        bb.fetch2.get_srcrev(d)
    d.appendVar('RDEPENDS_%s-ptest' % d.getVar('PN'), ' ' + d.getVar('PN'))
}

# The project tags no releases, so the upgrade checks compare the commit
# built with the newest one: the checked-out commit by default, or the
# branch's newest when a branch is followed. A followed branch is always
# built at its newest commit (AUTOREV), so it is up to date.
UPSTREAM_CHECK_COMMITS = "1"
RECIPE_UPSTREAM_VERSION = "${@d.getVar('PV').split('+git')[0] if d.getVar('SRCREV') == 'AUTOINC' else ''}"

# The build takes its compiler flags from the toolchain and adds none; the
# default FILES put the program in ${PN}, its manual page in ${PN}-doc and
# the on-target test, which ptest-runner runs, in ${PN}-ptest.
inherit cmake ptest

# The packages' dates, and the files' in them, are the commit's, so that two
# builds of one commit make the same packages: every release from dunfell on
# sets SOURCE_DATE_EPOCH so, but up to zeus the class that does it is only
# inherited where a distribution asks, and poky does not.
# nooelint: oelint.var.inherit.inherit_defer - sumo to zeus, whose BitBake has no inherit_defer, are the releases this is for
inherit ${@'' if bb.data.inherits_class('reproducible_build', d) or not bb.utils.which(d.getVar('BBPATH'), 'classes/reproducible_build.bbclass') else 'reproducible_build'}
# That class reads the date from a file that unpacking writes, so the date
# would change the tasks' hashes between parses: its own exclusion of it
# from them works only from the configuration, so here they hash no value.
SOURCE_DATE_EPOCH[vardepvalue] = ""

EXTRA_OECMAKE = "-DBUILD_TESTING=OFF"

do_install_ptest() {
    install -m 0755 ${S}/board/ptest/run-ptest ${D}${PTEST_PATH}/run-ptest
}
