/* The floor: the same calls as HelloVelmorane, in C, built the same way. */
#include <stdio.h>
#include <unistd.h>

int main(void)
{
	for (;;) {
		puts("Hello, Velmorane");
		fflush(stdout);
		sleep(5);
	}
}
