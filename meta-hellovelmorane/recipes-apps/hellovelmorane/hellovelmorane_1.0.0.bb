SUMMARY = "Greets Velmorane on standard output every five seconds"
DESCRIPTION = "HelloVelmorane writes the line \"Hello, Velmorane\" to standard \
output as soon as it starts and again after every five-second wait, until a \
signal ends it."
SECTION = "console/utils"
LICENSE = "MIT"
LIC_FILES_CHKSUM = "file://LICENSE;md5=1092ee2f78a4b3a0efa1d2e84e58f2f2"

# The project has no public address yet. By default the recipe builds the
# newest commit on main of the repository that holds this layer; set these
# in local.conf to build another clone, branch or commit.
HELLOVELMORANE_GIT_URI ?= "git://${HELLOVELMORANE_REPOSITORY};protocol=file"
HELLOVELMORANE_GIT_BRANCH ?= "main"
HELLOVELMORANE_SRCREV ?= "${AUTOREV}"

# The source goes where every release's default S looks for it: in ${BP}
# under WORKDIR up to walnascar, and under UNPACKDIR since.
SRC_URI = "${HELLOVELMORANE_GIT_URI};branch=${HELLOVELMORANE_GIT_BRANCH};destsuffix=${BP}"
SRCREV = "${HELLOVELMORANE_SRCREV}"

# The package version carries the revision: releases up to mickledore expand
# SRCPV here, and later ones, where SRCPV is empty, append the revision to a
# version with a "+" in it. PV itself, and so BP, stays the plain version.
# A build from a devtool workspace (EXTERNALSRC) has no revision, so its
# version is the plain one with "+git", below every build of a commit. Up to
# zeus, SRCPV cannot even be expanded there, so it is no dependency of PKGV
# that BitBake would expand to hash it; the revision is in the fetch's.
PKGV = "${PV}+git${@'' if d.getVar('EXTERNALSRC') else d.getVar('SRCPV')}"
PKGV[vardepsexclude] = "SRCPV"

# In a devtool workspace, the externalsrc class opens the fetcher before
# anything in the recipe has asked for the revision, as PV would in another
# recipe; langdale's and mickledore's fetcher then refuse a branch followed
# with AUTOREV. The recipe asks first.
python () {
    if d.getVar('EXTERNALSRC'):
        bb.fetch2.get_srcrev(d)
}

# The project tags no releases, so the upgrade checks follow the branch: a
# fixed HELLOVELMORANE_SRCREV is compared with the branch's newest commit,
# and the default, which always builds that commit, is up to date.
UPSTREAM_CHECK_COMMITS = "1"
RECIPE_UPSTREAM_VERSION = "${@d.getVar('PV') if d.getVar('SRCREV') == 'AUTOINC' else ''}"

# The build takes its compiler flags from the toolchain and adds none; the
# default FILES put the program in ${PN}, its manual page in ${PN}-doc and
# the on-target test, which ptest-runner runs, in ${PN}-ptest.
inherit cmake ptest

EXTRA_OECMAKE = "-DBUILD_TESTING=OFF"

# The test package needs the program. The ptest class of every release after
# sumo says so itself; sumo's does not. Sumo reads this name for the test
# package's dependencies, and later releases, whose override syntax differs,
# leave it unread.
RDEPENDS_${PN}-ptest += "${PN}"

do_install_ptest() {
	install -m 0755 ${S}/tests/run-ptest ${D}${PTEST_PATH}/run-ptest
}
