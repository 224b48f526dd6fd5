/*
 * The boot test's guest sets its wall clock with this: through the 64-bit
 * time calls, which a C library with a 32-bit time_t does not make, so that
 * it reaches past 2038. It prints the time it set, in seconds since 1970.
 *
 * usage: set-clock @SECONDS | +SECONDS | -SECONDS
 * (the time itself, or a step forward or back from the time it reads)
 */
#include <errno.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <time.h>

#include <linux/time_types.h>
#include <sys/syscall.h>
#include <unistd.h>

int main(int argc, char *argv[])
{
	struct __kernel_timespec now;
	long long seconds;
	char *end;

	if (argc != 2 || argv[1][0] == '\0' ||
	    strchr("@+-", argv[1][0]) == NULL) {
		fputs("usage: set-clock @SECONDS | +SECONDS | -SECONDS\n",
		      stderr);
		return 2;
	}
	errno = 0;
	seconds = strtoll(argv[1] + 1, &end, 10);
	if (errno != 0 || end == argv[1] + 1 || *end != '\0') {
		fprintf(stderr, "set-clock: %s is no whole number of seconds\n",
		        argv[1] + 1);
		return 2;
	}
	if (syscall(__NR_clock_gettime64, CLOCK_REALTIME, &now) != 0) {
		perror("set-clock: clock_gettime64");
		return 1;
	}
	if (argv[1][0] == '@') {
		now.tv_sec = seconds;
	} else if (argv[1][0] == '+') {
		now.tv_sec += seconds;
	} else {
		now.tv_sec -= seconds;
	}
	if (syscall(__NR_clock_settime64, CLOCK_REALTIME, &now) != 0) {
		perror("set-clock: clock_settime64");
		return 1;
	}
	printf("%lld\n", now.tv_sec);
	return 0;
}
