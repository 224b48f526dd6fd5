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

SRC_URI = "${HELLOVELMORANE_GIT_URI};branch=${HELLOVELMORANE_GIT_BRANCH};destsuffix=git/"
SRCREV = "${HELLOVELMORANE_SRCREV}"

# Releases before UNPACKDIR existed unpack into WORKDIR.
UNPACKDIR ?= "${WORKDIR}"
S = "${UNPACKDIR}/git"

# The build takes its compiler flags from the toolchain and adds none; the
# default FILES put the program in ${PN} and its manual page in ${PN}-doc.
inherit cmake

EXTRA_OECMAKE = "-DBUILD_TESTING=OFF"
