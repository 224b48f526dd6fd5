SUMMARY = "Stand-in ptest-runner: a package for ptest packages to recommend"
DESCRIPTION = "The real recipe pulls in shadow, python3 and ldconfig, which \
the layer check cannot build offline."
LICENSE = "MIT"
LIC_FILES_CHKSUM = "file://${COMMON_LICENSE_DIR}/MIT;md5=0835ade698e0bcf8506ecda2f7b4f302"

INHIBIT_DEFAULT_DEPS = "1"
do_configure[noexec] = "1"
do_compile[noexec] = "1"
# One file, in a directory the default FILES give the main package, so that
# every release creates the package.
do_install() {
	install -d ${D}${datadir}/${BPN}
	echo "a stand-in for the layer check" >${D}${datadir}/${BPN}/README
}
