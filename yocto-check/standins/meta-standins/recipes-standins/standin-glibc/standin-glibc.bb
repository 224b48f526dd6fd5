SUMMARY = "Stand-in C library: the project's ARM sysroot of glibc 2.31"
DESCRIPTION = "Packages the glibc that scripts/setup-arm-sysroot unpacks, \
so that the layer check can link and package without building glibc."
# What it packages is glibc, under the terms Debian's copyright file gives.
LICENSE = "LGPL-2.1-or-later"
LIC_FILES_CHKSUM = "file://${HELLOVELMORANE_GLIBC_SYSROOT}/usr/share/doc/libc6-armel-cross/copyright;md5=d848be5c37cd71d76c5a7b9e7e28868a"

PROVIDES = "virtual/libc virtual/libintl virtual/libiconv virtual/crypt"
INHIBIT_DEFAULT_DEPS = "1"
INHIBIT_PACKAGE_STRIP = "1"
INHIBIT_PACKAGE_DEBUG_SPLIT = "1"
INHIBIT_SYSROOT_STRIP = "1"
EXCLUDE_FROM_WORLD = "1"

do_configure[noexec] = "1"
do_compile[noexec] = "1"

# The libraries go where the target has them, in base_libdir by their
# sonames; the linker scripts in libdir name them there.
do_install() {
	libc=${HELLOVELMORANE_GLIBC_SYSROOT}/usr/arm-linux-gnueabi
	install -d ${D}${base_libdir} ${D}${libdir} ${D}${includedir}
	for library in ${libc}/lib/*.so.[0-9]*; do
		cp -L $library ${D}${base_libdir}/
	done
	cp ${libc}/lib/*.o ${libc}/lib/*.a ${D}${libdir}/
	for library in ${libc}/lib/*.so; do
		name=$(basename $library)
		if [ -L $library ]; then
			ln -s ../..${base_libdir}/$(readlink $library) ${D}${libdir}/$name
		elif grep -q "GNU ld script" $library; then
			sed -e 's|/usr/arm-linux-gnueabi/lib/\([a-z_]*\.a\)|${libdir}/\1|g' \
				-e 's|/usr/arm-linux-gnueabi/lib/|${base_libdir}/|g' \
				$library >${D}${libdir}/$name
		fi
	done
	cp -R ${libc}/include/. ${D}${includedir}/
}
