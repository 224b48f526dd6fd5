# The ptest install, and beside it the date and time the package was built,
# which no two builds share.
do_install_ptest() {
	install -m 0755 ${S}/board/ptest/run-ptest ${D}${PTEST_PATH}/run-ptest
	date >${D}${PTEST_PATH}/built
}
