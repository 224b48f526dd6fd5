SUMMARY = "Stand-in rpm: a link to Debian's rpmdeps"
DESCRIPTION = "Packaging asks rpmdeps in the native sysroot for each file's \
dependencies; this links Debian's there."
LICENSE = "CLOSED"

INHIBIT_DEFAULT_DEPS = "1"
inherit native

do_configure[noexec] = "1"
do_compile[noexec] = "1"
do_install() {
	install -d ${D}${libdir}/rpm
	ln -s /usr/lib/rpm/rpmdeps ${D}${libdir}/rpm/rpmdeps
}
