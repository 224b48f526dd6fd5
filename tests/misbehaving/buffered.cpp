// Misbehaves for the on-target test: a file or a pipe gets its lines only
// when the stream's buffer fills.
#include <cstdio>

#include <unistd.h>

int main()
{
	for (;;) {
		std::puts("Hello, Velmorane");
		sleep(5);
	}
}
