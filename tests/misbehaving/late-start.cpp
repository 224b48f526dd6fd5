// Misbehaves for the on-target test: it waits before its first line.
#include <cstdio>

#include <unistd.h>

int main()
{
	for (;;) {
		sleep(5);
		std::puts("Hello, Velmorane");
		std::fflush(stdout);
	}
}
