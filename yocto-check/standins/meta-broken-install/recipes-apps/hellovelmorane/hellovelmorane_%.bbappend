# The ptest install, and a file outside every package's FILES.
do_install_ptest() {
	install -m 0755 ${S}/board/ptest/run-ptest ${D}${PTEST_PATH}/run-ptest
	install -d ${D}/unshipped
	echo "no package ships this" >${D}/unshipped/file
}
