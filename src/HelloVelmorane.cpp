#include <cstdio>

#include <unistd.h>

int main(int /*argc*/, char * /*argv*/[])
{
	for (;;) {
		std::puts("Hello, Velmorane");
		// A file or pipe would hold the line until a signal lost it.
		std::fflush(stdout);
		sleep(5);
	}
}
