#include <cstddef>
#include <string_view>

#include <unistd.h>

int main(int /*argc*/, char * /*argv*/[])
{
	constexpr std::string_view greeting = "Hello, Velmorane\n";

	// Each line goes straight to the descriptor, so none is held back, and
	// one cut short is finished before anything else is written.
	std::string_view rest = greeting;
	for (;;) {
		const ssize_t written =
		        write(STDOUT_FILENO, rest.data(), rest.size());
		if (written > 0) {
			rest.remove_prefix(static_cast<std::size_t>(written));
			if (!rest.empty()) {
				continue;
			}
			rest = greeting;
		}
		sleep(5);
	}
}
