// Misbehaves for the on-target test: its lines come four seconds apart.
#include <cstdio>

#include <unistd.h>

int main()
{
	for (;;) {
		std::puts("Hello, Velmorane");
		std::fflush(stdout);
		sleep(4);
	}
}
