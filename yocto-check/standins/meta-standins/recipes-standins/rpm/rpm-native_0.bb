SUMMARY = "Stand-in rpm: a link to Debian's rpmdeps"
DESCRIPTION = "Packaging asks rpmdeps in the native sysroot for each file's \
dependencies; this links Debian's there."
LICENSE = "MIT"
LIC_FILES_CHKSUM = "file://${COMMON_LICENSE_DIR}/MIT;md5=0835ade698e0bcf8506ecda2f7b4f302"

INHIBIT_DEFAULT_DEPS = "1"
inherit native

do_configure[noexec] = "1"
do_compile[noexec] = "1"
do_install() {
	install -d ${D}${libdir}/rpm
	ln -s /usr/lib/rpm/rpmdeps ${D}${libdir}/rpm/rpmdeps
}
