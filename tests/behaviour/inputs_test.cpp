// What the program is given and must take no notice of: its arguments, its
// environment and its standard input, which it never reads nor closes.
#include "harness.hpp"

#include <array>
#include <cerrno>
#include <csignal>
#include <cstring>
#include <ctime>
#include <optional>
#include <ostream>
#include <string>
#include <utility>
#include <vector>

#include <fcntl.h>
#include <unistd.h>

namespace hello
{
namespace
{

Spawn with_args(std::vector<std::string> args)
{
	Spawn spawn;
	spawn.args = std::move(args);
	return spawn;
}

Spawn with_environment(std::vector<std::string> variables)
{
	Spawn spawn;
	spawn.environment = std::move(variables);
	return spawn;
}

Spawn with_input(Stdio input)
{
	Spawn spawn;
	spawn.input = input;
	return spawn;
}

Spawn with_empty_argv()
{
	Spawn spawn;
	spawn.empty_argv = true;
	return spawn;
}

// Something the program is given and must take no notice of; with
// `input_held`, a pipe as its standard input, whose write end the test holds.
struct IgnoredCase {
	const char *name;
	Spawn spawn;
	bool input_held = false;

	friend void PrintTo(const IgnoredCase &row, std::ostream *out)
	{
		*out << row.name;
	}
};

class Ignored : public Behaviour,
                public testing::WithParamInterface<IgnoredCase>
{
};

// Writes into a pipe at its write end `fd` with SIGPIPE held off, and takes
// back the SIGPIPE of a write that found no reader: why the write failed, or
// nothing if it went through.
std::optional<std::string> write_failure(int fd)
{
	sigset_t pipe_signal;
	sigemptyset(&pipe_signal);
	sigaddset(&pipe_signal, SIGPIPE);
	sigset_t was;
	pthread_sigmask(SIG_BLOCK, &pipe_signal, &was);
	const char byte = 'i';
	const bool written = write(fd, &byte, 1) == 1;
	const int error = errno;
	if (!written && error == EPIPE) {
		const timespec now{};
		sigtimedwait(&pipe_signal, nullptr, &now);
	}
	pthread_sigmask(SIG_SETMASK, &was, nullptr);
	if (written) {
		return std::nullopt;
	}
	return std::string(std::strerror(error));
}

// Reads the program's first two lines and after each writes into its standard
// input, a pipe at its write end `input` whose read end the program alone
// holds: the write finds a reader only while the program keeps its input.
void expect_input_kept(Child &child, int input)
{
	for (int line = 1; line <= 2; ++line) {
		if (!child.next_line(line == 1 ? start_allowance
		                               : interval + late_allowance)) {
			ADD_FAILURE() << "no line " << line << "; "
			              << how_it_stands(child.wait(0s));
			return;
		}
		const auto failure = write_failure(input);
		EXPECT_FALSE(failure)
		        << "a write into the program's standard input failed "
		           "after line "
		        << line << " (" << failure.value_or("")
		        << "): the program closed or replaced its input";
	}
}

TEST_P(Ignored, ChangesNothing)
{
	const IgnoredCase &row = GetParam();
	if (row.spawn.empty_argv && under_launcher()) {
		GTEST_SKIP()
		        << "an empty argument vector reaches the launcher, "
		           "not the program";
	}
	Spawn spawn = row.spawn;
	std::array<int, 2> input{-1, -1};
	if (row.input_held) {
		ASSERT_EQ(pipe2(input.data(), O_CLOEXEC | O_NONBLOCK), 0);
		spawn.input = Stdio::descriptor(input[0]);
	}
	Child &child = start(spawn);
	if (row.input_held) {
		close(input[0]);
		expect_input_kept(child, input[1]);
		close(input[1]);
	} else {
		first_line(child);
	}
	// Give a usage message, an error or a further line time to show up.
	child.next_line(300ms);
	EXPECT_EQ(child.output(), repeated(row.input_held ? 2 : 1));
	EXPECT_FALSE(child.wait(0s)) << "the program ended";
}

INSTANTIATE_TEST_SUITE_P(
        Inputs, Ignored,
        testing::Values(
                IgnoredCase{"no_arguments", {}},
                IgnoredCase{"help", with_args({"--help"})},
                IgnoredCase{"options", with_args({"--version", "-h", "-"})},
                IgnoredCase{"end_of_options", with_args({"--", "--help"})},
                IgnoredCase{"empty_argument", with_args({""})},
                IgnoredCase{"not_utf8",
                            with_args({"\xff\xfe", "\xc3\x28", "caf\xe9"})},
                IgnoredCase{"format_directives", with_args({"%s%n%x", "\\n"})},
                IgnoredCase{"thousands_of_arguments",
                            with_args(std::vector<std::string>(5000, "x"))},
                IgnoredCase{"very_long_argument",
                            with_args({std::string(100000, 'a')})},
                IgnoredCase{"empty_argument_vector", with_empty_argv()},
                IgnoredCase{"empty_environment", with_environment({})},
                IgnoredCase{"odd_environment",
                            with_environment(
                                    {"NO_EQUALS_SIGN", "=no_name",
                                     "LANG=xx_XX.bogus", "LC_ALL=\xff\xfe",
                                     "TERM=", "COLUMNS=-1", "POSIXLY_CORRECT=1",
                                     "HOME=/nonexistent",
                                     "HELLO=" + std::string(100000, 'v')})},
                IgnoredCase{"input_closed", with_input(Stdio::closed())},
                IgnoredCase{"input_a_held_pipe", {}, true}),
        RowName{});

TEST_F(Behaviour, StandardInputIsNeverRead)
{
	std::array<int, 2> fds{};
	ASSERT_EQ(pipe2(fds.data(), O_CLOEXEC | O_NONBLOCK), 0);
	// Fill the pipe to the brim.
	std::string written;
	const std::string chunk(4096, 'i');
	while (write(fds[1], chunk.data(), chunk.size()) > 0) {
		written += chunk;
	}

	Spawn spawn;
	spawn.input = Stdio::descriptor(fds[0]);
	Child &child = start(spawn);
	first_line(child);
	ASSERT_TRUE(child.next_line(interval + late_allowance));
	child.signal(SIGTERM);
	child.wait(signal_allowance);

	std::string left;
	std::string buffer(65536, '\0');
	ssize_t got = 0;
	while ((got = read(fds[0], buffer.data(), buffer.size())) > 0) {
		left.append(buffer.data(), static_cast<std::size_t>(got));
	}
	close(fds[0]);
	close(fds[1]);
	EXPECT_EQ(left.size(), written.size()) << "standard input was read";
}

} // namespace
} // namespace hello
