// What the runner makes ready before the fork: the child's argument and
// environment strings, and the descriptors it is to get, the null device, a
// pty or the output that Child reads; and the spawns that it refuses.
#include "prepare.hpp"

#include "internal.hpp"

#include <cstdlib>
#include <stdexcept>

#include <fcntl.h>
#include <sys/prctl.h>
#include <sys/socket.h>
#include <unistd.h>

namespace hello
{

namespace
{

// A shell script's line that runs `argv`, each quoted, and then goes on, so
// that the shell starts the program in a child rather than becoming it.
std::string script_line(const std::vector<std::string> &argv)
{
	std::string line;
	for (const std::string &argument : argv) {
		line += '\'';
		for (const char c : argument) {
			line += c == '\'' ? std::string("'\\''")
			                  : std::string(1, c);
		}
		line += "' ";
	}
	return line + "; echo the script went on";
}

} // namespace

std::vector<std::string> argument_strings(const Command &command,
                                          const Spawn &spawn)
{
	std::vector<std::string> strings;
	if (!spawn.empty_argv) {
		strings = command.launcher;
		strings.push_back(command.program);
		strings.insert(strings.end(), spawn.args.begin(),
		               spawn.args.end());
	}
	if (spawn.on_terminal && spawn.job == Spawn::Job::script) {
		return {"/bin/sh", "-c", script_line(strings)};
	}
	return strings;
}

std::vector<std::string> environment_strings(const Spawn &spawn)
{
	if (spawn.environment) {
		return *spawn.environment;
	}
	std::vector<std::string> strings;
	for (char **e = environ; *e != nullptr; ++e) {
		strings.emplace_back(*e);
	}
	return strings;
}

std::vector<char *> pointers(std::vector<std::string> &strings)
{
	std::vector<char *> result;
	result.reserve(strings.size() + 1);
	for (auto &s : strings) {
		result.push_back(s.data());
	}
	result.push_back(nullptr);
	return result;
}

void refuse_what_cannot_go_together(const Spawn &spawn)
{
	if (spawn.on_terminal && spawn.traced) {
		throw std::invalid_argument(
		        "a child on a terminal cannot be traced too");
	}
	if (spawn.on_terminal && spawn.error) {
		throw std::invalid_argument(
		        "a child on a terminal keeps the helper's pipe as its "
		        "standard error");
	}
	if (spawn.stamped && (spawn.on_terminal || spawn.output)) {
		throw std::invalid_argument(
		        "a stamped output is the helper's own, not a terminal "
		        "or a descriptor");
	}
}

bool needs_null_device(const Spawn &spawn)
{
	const auto null = [](const std::optional<Stdio> &stdio) {
		return stdio && stdio->kind == Stdio::Kind::null_device;
	};
	return spawn.input.kind == Stdio::Kind::null_device ||
	       null(spawn.output) || null(spawn.error);
}

int open_null_device()
{
	const int fd = open("/dev/null", O_RDWR | O_CLOEXEC);
	if (fd < 0) {
		fail("open /dev/null");
	}
	return fd;
}

int open_pty(std::array<char, 128> &path)
{
	const int master = posix_openpt(O_RDWR | O_NOCTTY | O_CLOEXEC);
	if (master < 0 || grantpt(master) < 0 || unlockpt(master) < 0 ||
	    ptsname_r(master, path.data(), path.size()) != 0) {
		fail("cannot open a pty");
	}
	if (prctl(PR_SET_CHILD_SUBREAPER, 1) < 0) {
		fail("prctl");
	}
	return master;
}

void open_output(bool stamped, std::array<int, 2> &ends)
{
	if (!stamped) {
		if (pipe2(ends.data(), O_CLOEXEC) < 0) {
			fail("pipe");
		}
		return;
	}
	const int on = 1;
	if (socketpair(AF_UNIX, SOCK_DGRAM | SOCK_CLOEXEC, 0, ends.data()) <
	            0 ||
	    setsockopt(ends[0], SOL_SOCKET, SO_TIMESTAMPNS, &on, sizeof on) <
	            0) {
		fail("cannot open a stamped socket");
	}
}

} // namespace hello
