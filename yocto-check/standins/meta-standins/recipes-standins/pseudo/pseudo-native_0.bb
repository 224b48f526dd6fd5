SUMMARY = "Stand-in pseudo: links to Debian's pseudo and libpseudo"
DESCRIPTION = "Where PSEUDO_SYSROOT looks for pseudo, links to the pseudo \
that Debian's packages install, which packaging runs as its fakeroot."
LICENSE = "MIT"
LIC_FILES_CHKSUM = "file://${COMMON_LICENSE_DIR}/MIT;md5=0835ade698e0bcf8506ecda2f7b4f302"

PROVIDES = "virtual/fakeroot-native"
INHIBIT_DEFAULT_DEPS = "1"
inherit native

do_configure[noexec] = "1"
do_compile[noexec] = "1"
do_install() {
	install -d ${D}${bindir} ${D}${prefix}/lib/pseudo/lib ${D}${prefix}/lib/pseudo/lib64
	ln -s /usr/bin/pseudo ${D}${bindir}/pseudo
	ln -s /usr/lib/${BUILD_ARCH}-linux-gnu/pseudo/libpseudo.so ${D}${prefix}/lib/pseudo/lib/libpseudo.so
	ln -s /usr/lib/${BUILD_ARCH}-linux-gnu/pseudo/libpseudo.so ${D}${prefix}/lib/pseudo/lib64/libpseudo.so
}
