// The open files that the program shares with whoever started it, as its
// standard input, output and error, keep their status flags.
#include "harness.hpp"

#include <array>
#include <cerrno>
#include <csignal>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <ostream>
#include <sstream>
#include <stdexcept>
#include <string>
#include <utility>
#include <vector>

#include <fcntl.h>
#include <unistd.h>

namespace hello
{
namespace
{

namespace fs = std::filesystem;

// The open files that a shell hands a program as its standard input, output
// and error: its terminal, pipes, or files that it opened for redirects.
enum class Shared { terminal, pipe, file };

struct SharedRow {
	const char *name;
	Shared shared;
	int signo; // what ends the program: ^C's signal at a terminal

	friend void PrintTo(const SharedRow &row, std::ostream *out)
	{
		*out << row.name;
	}
};

int open_or_throw(const fs::path &path, int flags)
{
	const int fd = open(path.c_str(), flags | O_CLOEXEC, 0644);
	if (fd < 0) {
		throw std::runtime_error("cannot open " + path.string() + ": " +
		                         std::strerror(errno));
	}
	return fd;
}

// The test's own descriptors of the open files that the program gets as its
// standard input, output and error, each an open file description of its own,
// so that a flag the program sets shows on the one it set it through; and the
// other ends, a pty's master or the pipes', which the test holds so that the
// program's input stays open and its output has a reader.
class Opened
{
public:
	Opened(Shared shared, const fs::path &directory)
	{
		switch (shared) {
		case Shared::terminal: {
			const int master =
			        posix_openpt(O_RDWR | O_NOCTTY | O_CLOEXEC);
			std::array<char, 128> path{};
			if (master >= 0) {
				others_.push_back(master);
			}
			if (master < 0 || grantpt(master) < 0 ||
			    unlockpt(master) < 0 ||
			    ptsname_r(master, path.data(), path.size()) != 0) {
				throw std::runtime_error("cannot open a pty");
			}
			for (int &fd : standard_) {
				fd = open_or_throw(path.data(),
				                   O_RDWR | O_NOCTTY);
			}
			break;
		}
		case Shared::pipe:
			for (std::size_t n = 0; n < standard_.size(); ++n) {
				// Standard error's is non-blocking, as a
				// supervisor that polls its programs' logs
				// makes it: a flag set that must stay set.
				const int flags =
				        n == STDERR_FILENO
				                ? O_CLOEXEC | O_NONBLOCK
				                : O_CLOEXEC;
				std::array<int, 2> ends{-1, -1};
				if (pipe2(ends.data(), flags) < 0) {
					throw std::runtime_error("pipe failed");
				}
				// The program reads its input's read end and
				// writes into the others' write ends.
				const std::size_t its = n == 0 ? 0 : 1;
				standard_.at(n) = ends.at(its);
				others_.push_back(ends.at(1 - its));
			}
			break;
		case Shared::file:
			std::ofstream(directory / "input") << "unread\n";
			standard_[0] =
			        open_or_throw(directory / "input", O_RDONLY);
			// As `>` and `2>>` open them: O_APPEND, set, must
			// stay set.
			standard_[1] =
			        open_or_throw(directory / "output",
			                      O_WRONLY | O_CREAT | O_TRUNC);
			standard_[2] =
			        open_or_throw(directory / "error",
			                      O_WRONLY | O_CREAT | O_APPEND);
			break;
		}
	}
	~Opened()
	{
		for (const int fd : standard_) {
			if (fd >= 0) {
				close(fd);
			}
		}
		for (const int fd : others_) {
			close(fd);
		}
	}
	Opened(const Opened &) = delete;
	Opened &operator=(const Opened &) = delete;
	Opened(Opened &&) = delete;
	Opened &operator=(Opened &&) = delete;

	// The status flags of each, as fcntl(F_GETFL) reads them now.
	[[nodiscard]] std::array<int, 3> status_flags() const
	{
		std::array<int, 3> flags{};
		for (std::size_t n = 0; n < flags.size(); ++n) {
			flags.at(n) = fcntl(standard_.at(n), F_GETFL);
			if (flags.at(n) < 0) {
				throw std::runtime_error(
				        "fcntl F_GETFL failed");
			}
		}
		return flags;
	}

	// The program's standard input, output or error, `target`.
	[[nodiscard]] Stdio stdio(int target) const
	{
		return Stdio::descriptor(
		        standard_.at(static_cast<std::size_t>(target)));
	}

private:
	std::array<int, 3> standard_{-1, -1, -1}; // input, output, error
	std::vector<int> others_;
};

const std::array<const char *, 3> standard_names{
        "standard input", "standard output", "standard error"};

// The status flags that fcntl(F_SETFL) can change; any other bit is named by
// its value.
const std::array<std::pair<int, const char *>, 5> settable_flags{{
        {O_APPEND, "O_APPEND"},
        {O_NONBLOCK, "O_NONBLOCK"},
        {O_ASYNC, "O_ASYNC"},
        {O_DIRECT, "O_DIRECT"},
        {O_NOATIME, "O_NOATIME"},
}};

// What differs between two readings of status flags: each flag, set or
// cleared.
std::string changed_flags(int before, int now)
{
	std::ostringstream changes;
	int rest = before ^ now;
	for (const auto &[flag, name] : settable_flags) {
		if ((rest & flag) != 0) {
			changes << (changes.tellp() > 0 ? ", " : "") << name
			        << ((now & flag) != 0 ? " set" : " cleared");
			rest &= ~flag;
		}
	}
	if (rest != 0) {
		changes << (changes.tellp() > 0 ? ", " : "") << "bits 0"
		        << std::oct << rest << " changed";
	}
	return changes.str();
}

// Checks that each of the open files' status flags is as it was before the
// program started.
void expect_flags_kept(const std::array<int, 3> &before,
                       const std::array<int, 3> &now, const std::string &when)
{
	for (std::size_t n = 0; n < before.size(); ++n) {
		if (now.at(n) != before.at(n)) {
			ADD_FAILURE() << standard_names.at(n) << ": "
			              << changed_flags(before.at(n), now.at(n))
			              << ' ' << when << " (status flags 0"
			              << std::oct << now.at(n)
			              << " where they were 0" << before.at(n)
			              << "): the program changed an open file "
			                 "that it "
			                 "shares with whoever started it";
		}
	}
}

class SharedFiles : public Behaviour,
                    public testing::WithParamInterface<SharedRow>
{
};

// Its standard input, output and error are open files that the program shares
// with whoever started it, a shell's terminal say. Their status flags belong
// to the files, not to the program: one that it set (O_NONBLOCK, O_APPEND)
// would be set for every other holder, and stay set once a signal had ended
// it. Read through the test's own descriptors as the program begins its waits
// after its first and second lines, and once it has ended, each must be as it
// was before the program started.
TEST_P(SharedFiles, KeepTheirStatusFlags)
{
	const SharedRow &row = GetParam();
	const Opened opened(row.shared, scratch_directory());
	const auto before = opened.status_flags();
	Spawn spawn;
	spawn.input = opened.stdio(STDIN_FILENO);
	spawn.output = opened.stdio(STDOUT_FILENO);
	spawn.error = opened.stdio(STDERR_FILENO);
	spawn.traced = true;
	Child &child = start(spawn);
	for (int line = 1; line <= 2; ++line) {
		ASSERT_TRUE(child.hold_at_next_wait(wait_allowance(line == 1)))
		        << "the program did not begin its wait after line "
		        << line << ": " << how_it_stands(child.wait(0s));
		expect_flags_kept(before, opened.status_flags(),
		                  "as the program began its wait after line " +
		                          std::to_string(line));
	}
	child.release();
	child.signal(row.signo);
	const auto termination = child.wait(signal_allowance);
	ASSERT_EQ(termination, Termination::by_signal(row.signo))
	        << "the program did not end by SIG" << sigabbrev_np(row.signo)
	        << ": " << how_it_stands(termination);
	expect_flags_kept(before, opened.status_flags(),
	                  std::string("once SIG") + sigabbrev_np(row.signo) +
	                          " had ended the program");
}

INSTANTIATE_TEST_SUITE_P(
        Standard, SharedFiles,
        testing::Values(SharedRow{"terminal", Shared::terminal, SIGINT},
                        SharedRow{"pipes", Shared::pipe, SIGTERM},
                        SharedRow{"files", Shared::file, SIGTERM}),
        RowName{});

} // namespace
} // namespace hello
