// Misbehaves for the on-target test: SIGTERM does not end it.
#include <csignal>
#include <cstdio>

#include <unistd.h>

int main()
{
	std::signal(SIGTERM, SIG_IGN);
	for (;;) {
		std::puts("Hello, Velmorane");
		std::fflush(stdout);
		sleep(5);
	}
}
