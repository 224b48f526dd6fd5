// Misbehaves for the on-target test: it writes to standard error as well.
#include <cstdio>

#include <unistd.h>

int main()
{
	std::fputs("HelloVelmorane: starting\n", stderr);
	for (;;) {
		std::puts("Hello, Velmorane");
		std::fflush(stdout);
		sleep(5);
	}
}
