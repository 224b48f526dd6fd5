SUMMARY = "Stand-in ptest-runner: a package for ptest packages to recommend"
DESCRIPTION = "The real recipe pulls in shadow, python3 and ldconfig, which \
the layer check cannot build offline."
LICENSE = "CLOSED"

INHIBIT_DEFAULT_DEPS = "1"
do_configure[noexec] = "1"
do_compile[noexec] = "1"
# One file, in a directory the default FILES give the main package, so that
# every release creates the package.
do_install() {
	install -d ${D}${datadir}/${BPN}
	echo "a stand-in for the layer check" >${D}${datadir}/${BPN}/README
}
