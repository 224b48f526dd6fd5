// The subjects that the benchmark measures, and how each is started.
#include "measure.hpp"

#include <optional>
#include <string>
#include <utility>
#include <vector>

#include <unistd.h>

namespace bench
{

// Lists the subjects to measure, and holds the small helpers that vary a subject's environment,
// fill in a Spawn and describe the caller's locale.
Subjects subjects_of(const std::string &program, const std::string &floor)
{
	// The static floor is expected beside the other, under the same path with "-static" added.
	return {{"HelloVelmorane", {{}, program}, {}},
	        {"C floor", {{}, floor}, {}},
	        {"C floor, linked statically", {{}, floor + "-static"}, {}},
	        {"/bin/echo", {{}, "/bin/echo"}, {greeting}},
	        {"shell loop", {{}, "/bin/sh"}, {"-c", shell_loop}},
	        {"/bin/sleep", {{}, "/bin/sleep"}, {"60"}}};
}

Subject in_callers(Subject subject)
{
	subject.environment = std::nullopt;
	return subject;
}

Spawn plain(std::vector<std::string> args, Environment environment)
{
	Spawn spawn;
	spawn.args = std::move(args);
	spawn.environment = std::move(environment);
	return spawn;
}

std::string callers_locale()
{
	std::string names;
	for (char **e = environ; *e != nullptr; ++e) {
		const std::string variable = *e;
		// Searching backwards from position 0 can match only at the start, so this tests a prefix.
		// The equals sign keeps LANGUAGE out, while "LC_" takes in LC_ALL and LC_CTYPE alike.
		if (variable.rfind("LANG=", 0) == 0 ||
		    variable.rfind("LC_", 0) == 0) {
			names += (names.empty() ? "" : " ") + variable;
		}
	}
	return names.empty() ? "no locale" : names;
}

} // namespace bench
