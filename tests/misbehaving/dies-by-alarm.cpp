// Misbehaves for the on-target test: it waits for an alarm that it does not
// catch, so SIGALRM ends it five seconds after its first line.
#include <cstdio>

#include <unistd.h>

int main()
{
	for (;;) {
		std::puts("Hello, Velmorane");
		std::fflush(stdout);
		alarm(5);
		pause();
	}
}
