# The ptest install, and beside it the date and time the package was built,
# to the nanosecond, which no two builds share however close they run.
do_install_ptest() {
	install -m 0755 ${S}/board/ptest/run-ptest ${D}${PTEST_PATH}/run-ptest
	date '+%Y-%m-%d %H:%M:%S.%N %Z' >${D}${PTEST_PATH}/built
}
