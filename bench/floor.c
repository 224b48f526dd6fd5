/* The floor: the same calls as HelloVelmorane, in C, built the same way. */
#include <string.h>
#include <unistd.h>

int main(void)
{
	static const char greeting[] = "Hello, Velmorane\n";
	const char *rest = greeting;

	for (;;) {
		const ssize_t written =
		        write(STDOUT_FILENO, rest, strlen(rest));
		if (written > 0) {
			rest += written;
			if (*rest != '\0') {
				continue;
			}
			rest = greeting;
		}
		sleep(5);
	}
}
