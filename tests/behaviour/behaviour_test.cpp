// What a user of the program relies on, seen from outside the process.
#include "child.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <filesystem>
#include <fstream>
#include <memory>
#include <optional>
#include <ostream>
#include <sstream>
#include <stdexcept>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include <fcntl.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

namespace hello
{

Command &program_command()
{
	static Command command;
	return command;
}

namespace
{

using namespace std::chrono_literals;
namespace fs = std::filesystem;

const std::string greeting = "Hello, Velmorane\n";

// Bounds on what the program promises are strict: the next line never comes
// before five seconds have passed, give or take the reader's own wake-up.
// Bounds on how fast the machine is are generous: a loaded two-core machine
// or an emulator may start the program late or deliver a line late.
constexpr auto interval = 5s;
constexpr auto reader_allowance = 50ms;
constexpr auto start_allowance = 3500ms;
constexpr auto late_allowance = 2500ms;
constexpr auto signal_allowance = 2s;
// How often a gap is measured again where the runner looked too seldom to
// tell, before the check says that it could not measure it; fewer after a
// stop, each of which takes more than two waits.
constexpr std::size_t measure_tries = 5;
constexpr std::size_t stop_tries = 4;

bool under_launcher()
{
	return !program_command().launcher.empty();
}

// How late the first line may come after the spawn where the kernel stamps
// it: natively, soon enough that a program which waits a second first is
// caught; under an emulator, which translates the loader and the C library
// first, the start's whole allowance.
std::chrono::milliseconds stamped_start_allowance()
{
	return under_launcher() ? start_allowance : 800ms;
}

std::string repeated(std::size_t lines)
{
	std::string text;
	for (std::size_t i = 0; i < lines; ++i) {
		text += greeting;
	}
	return text;
}

// Starts children in empty working directories of their own and checks, once
// each test is over, that none wrote to standard error or left a file behind.
class Behaviour : public testing::Test
{
protected:
	Child &start(Spawn spawn = {})
	{
		auto directory = scratch_directory();
		spawn.directory = directory;
		directories_.push_back(directory);
		children_.push_back(
		        std::make_unique<Child>(program_command(), spawn));
		return *children_.back();
	}

	// A directory of the test's own for fixtures, removed afterwards.
	fs::path scratch_directory()
	{
		std::string name =
		        (fs::temp_directory_path() / "hello-test-XXXXXX")
		                .string();
		if (mkdtemp(name.data()) == nullptr) {
			throw std::runtime_error("mkdtemp failed");
		}
		scratch_.emplace_back(name);
		return scratch_.back();
	}

	void TearDown() override
	{
		for (auto &child : children_) {
			if (!child->wait(0s)) {
				child->kill_job();
				child->wait(signal_allowance);
			}
			EXPECT_EQ(child->error_output(), "")
			        << "the program wrote to standard error";
		}
		for (const auto &directory : directories_) {
			EXPECT_TRUE(fs::is_empty(directory))
			        << "the program left files in its working "
			           "directory "
			        << directory;
		}
		for (const auto &directory : scratch_) {
			fs::remove_all(directory);
		}
	}

private:
	std::vector<std::unique_ptr<Child>> children_;
	std::vector<fs::path> directories_;
	std::vector<fs::path> scratch_;
};

// Names a row of a table of cases after its `name`.
struct RowName {
	template <typename Row>
	std::string operator()(const testing::TestParamInfo<Row> &row) const
	{
		return row.param.name;
	}
};

// A duration as a failure message gives it.
std::string ms(Clock::duration duration)
{
	return std::to_string(
	               std::chrono::duration_cast<std::chrono::milliseconds>(
	                       duration)
	                       .count()) +
	       " ms";
}

// Text as a failure message quotes it, with its line ends shown.
std::string quoted(const std::string &text)
{
	std::string out = "\"";
	for (const char c : text) {
		if (c == '\n') {
			out += "\\n";
		} else if (c == '\r') {
			out += "\\r";
		} else {
			out += c;
		}
	}
	return out + "\"";
}

// How the child stands: still running, or how it ended.
std::string how_it_stands(const std::optional<Termination> &termination)
{
	std::ostringstream how;
	if (termination) {
		how << "it ended: " << *termination;
	} else {
		how << "it still runs";
	}
	return how.str();
}

// How long passed from one event to another, as far as the looks that saw
// them can tell: at least `least`, at most `most`.
struct Gap {
	Clock::duration least;
	Clock::duration most;
};

Gap gap_between(const Seen &earlier, const Seen &later)
{
	return {later.after - earlier.at, later.at - earlier.after};
}

std::ostream &operator<<(std::ostream &out, const Gap &gap)
{
	return out << ms(gap.least) << " to " << ms(gap.most);
}

// The bounds a gap must keep; `high` at its largest stands for no bound.
struct Bounds {
	Clock::duration low;
	Clock::duration high = Clock::duration::max();
};

std::ostream &operator<<(std::ostream &out, const Bounds &bounds)
{
	if (bounds.high == Clock::duration::max()) {
		return out << "at least " << ms(bounds.low);
	}
	if (bounds.low <= Clock::duration::zero()) {
		return out << "at most " << ms(bounds.high);
	}
	return out << ms(bounds.low) << " to " << ms(bounds.high);
}

// What the looks prove: the whole of the gap is within the bounds, or the
// whole of it before them or after them; or they were too far apart to tell.
enum class Verdict { kept, early, late, unknown };

Verdict judge(const Gap &gap, const Bounds &bounds)
{
	if (gap.most < bounds.low) {
		return Verdict::early;
	}
	if (gap.least > bounds.high) {
		return Verdict::late;
	}
	if (gap.least >= bounds.low && gap.most <= bounds.high) {
		return Verdict::kept;
	}
	return Verdict::unknown;
}

// A gap measured, and the events it lies between, for the failure messages:
// `what` came `gap` after `since`.
struct Measured {
	Gap gap;
	std::string what;
	std::string since;
};

// Measures a gap with `measure`, which gives nothing where the events did not
// come (it says why itself), until one is kept: true then. A gap proven early
// or late fails; one that the looks could not tell is measured again, and
// fails as not measured once `tries` are spent.
template <typename Measure>
bool expect_gap(const Bounds &bounds, std::size_t tries, Measure measure)
{
	std::ostringstream unknown;
	for (std::size_t n = 1; n <= tries; ++n) {
		const std::optional<Measured> measured = measure();
		if (!measured) {
			return false;
		}
		const Verdict verdict = judge(measured->gap, bounds);
		switch (verdict) {
		case Verdict::kept:
			return true;
		case Verdict::early:
		case Verdict::late:
			ADD_FAILURE() << measured->what << " came "
			              << (verdict == Verdict::early ? "early"
			                                            : "late")
			              << ": " << measured->gap << " after "
			              << measured->since
			              << ", where it must be " << bounds;
			return false;
		case Verdict::unknown:
			unknown << (n > 1 ? "; " : "") << measured->what << ' '
			        << measured->gap << " after "
			        << measured->since;
			break;
		}
	}
	ADD_FAILURE() << "could not measure the time, which must be " << bounds
	              << ", in " << tries
	              << " tries: the runner looked too seldom to tell ("
	              << unknown.str() << ")";
	return false;
}

const Bounds line_bounds{interval - reader_allowance,
                         interval + late_allowance};

// Waits for the first line and checks it came at once and whole.
Line first_line(Child &child)
{
	auto line = child.next_line(start_allowance);
	if (!line) {
		ADD_FAILURE()
		        << "no whole line within " << start_allowance.count()
		        << " ms of the start; got \"" << child.output() << "\"";
		return {};
	}
	EXPECT_EQ(line->text, greeting);
	return *line;
}

// Where the output goes: a pipe, a file, or a datagram socket that stamps
// each write with the time the kernel took it.
enum class Into { pipe, file, socket };

struct OutputRow {
	const char *name;
	Into into;

	friend void PrintTo(const OutputRow &row, std::ostream *out)
	{
		*out << row.name;
	}
};

// What reaches the program's output: the pipe, the file, or the socket.
class Received
{
public:
	Received(Child &child, fs::path file)
	    : child_(child), file_(std::move(file))
	{
	}

	// Everything that has reached the output so far.
	std::string text()
	{
		return file_.empty() ? child_.output() : read_file(file_);
	}

	// Everything that the output holds now: what the pipe holds is read.
	std::string held()
	{
		if (file_.empty()) {
			while (child_.next_line(0s)) {
			}
		}
		return text();
	}

	// Everything that reached the output, once the program has ended.
	std::string all()
	{
		if (file_.empty()) {
			EXPECT_TRUE(child_.read_to_end(signal_allowance));
		}
		return text();
	}

private:
	Child &child_;
	fs::path file_;
};

// How a gap between two lines was measured, for the failure messages.
std::string timed_by(const Line &earlier, const Line &later)
{
	return earlier.stamped && later.stamped ? "by the kernel's stamps"
	                                        : "by the runner's looks";
}

// Reads lines from a stamped output, each whole and alone in a datagram, the
// first at once after the spawn, until the gaps between `pairs` pairs of
// successive lines are measured and kept, or one fails; a gap that could not
// be told (the wall clock stepped) is made up by the next pair. The lines
// read.
std::size_t expect_lines(Child &child, std::size_t pairs)
{
	std::size_t count = 0;
	auto next = [&](Clock::duration timeout) -> std::optional<Line> {
		auto line = child.next_line(timeout);
		++count;
		if (!line) {
			ADD_FAILURE() << "no line " << count << " within "
			              << ms(timeout) << "; got "
			              << quoted(child.output());
			return std::nullopt;
		}
		EXPECT_EQ(line->text, greeting)
		        << "line " << count << " did not come whole and alone";
		EXPECT_EQ(child.output(), repeated(count))
		        << "the output holds more or less than the lines "
		           "written";
		return line;
	};
	// Read for longer than it may take, so that a late line is timed.
	auto previous = next(start_allowance + interval);
	if (previous) {
		expect_gap(Bounds{Clock::duration::zero(),
		                  stamped_start_allowance()},
		           1, [&]() -> std::optional<Measured> {
			           // It came after the exec, which the helper
			           // may learn of only later.
			           Gap gap = gap_between(child.spawned(),
			                                 *previous);
			           gap.least = std::max(gap.least,
			                                Clock::duration{});
			           return Measured{gap, "line 1",
			                           "the spawn, " +
			                                   timed_by(*previous,
			                                            *previous)};
		           });
	}
	for (std::size_t kept = 0; previous && kept < pairs; ++kept) {
		const bool measured = expect_gap(
		        line_bounds, measure_tries,
		        [&]() -> std::optional<Measured> {
			        auto line = next(interval + late_allowance);
			        if (!line) {
				        return std::nullopt;
			        }
			        const Gap gap = gap_between(*previous, *line);
			        const std::string by =
			                timed_by(*previous, *line);
			        previous = line;
			        return Measured{
			                gap, "line " + std::to_string(count),
			                "line " + std::to_string(count - 1) +
			                        ", " + by};
		        });
		if (!measured) {
			break;
		}
	}
	return child.output().size() / greeting.size();
}

// Holds the program as it begins each of its first `waits` waits and checks
// what has reached the output by then; lets it go on in its last. The lines
// written, or nothing where it did not begin a wait.
std::optional<std::size_t> expect_lines_before_each_wait(Child &child,
                                                         Received &received,
                                                         std::size_t waits)
{
	for (std::size_t n = 1; n <= waits; ++n) {
		if (!child.hold_at_next_wait(
		            n == 1 ? start_allowance + late_allowance
		                   : interval + late_allowance)) {
			ADD_FAILURE() << "the program did not begin wait " << n
			              << ": " << how_it_stands(child.wait(0s));
			return std::nullopt;
		}
		// It writes a line and then waits, so by its wait N it has
		// written N lines, each of which must be there, whole.
		const std::string text = received.held();
		EXPECT_EQ(text, repeated(n))
		        << "when the program began wait " << n
		        << ", its output held other than one whole line for "
		           "each wait so far: a line was held back, cut or "
		           "doubled";
	}
	child.release();
	return waits;
}

// Checks what reaches the output, stamped or held at each wait, until the
// program waits after its last line, so that one which ends by itself after a
// line has had the time to. The lines written, or nothing where it did not
// wait.
std::optional<std::size_t> expect_output(Child &child, Received &received,
                                         bool stamped)
{
	if (!stamped) {
		return expect_lines_before_each_wait(child, received, 3);
	}
	const auto lines = expect_lines(child, 2);
	if (!child.await_sleeping(late_allowance)) {
		ADD_FAILURE()
		        << "the program did not wait after its last line: "
		        << how_it_stands(child.wait(0s));
		return std::nullopt;
	}
	return lines;
}

class Outputs : public Behaviour, public testing::WithParamInterface<OutputRow>
{
};

// Each line reaches the reader whole as soon as it is written, with nothing
// held back to go out in blocks, so a signal loses none of them: a pipe or a
// file holds every line by the time the program waits after it. The kernel's
// stamps time the lines on the socket, however late the runner reads them.
TEST_P(Outputs, GetEachLineAtOnceThenEveryFiveSeconds)
{
	const Into into = GetParam().into;
	Spawn spawn;
	fs::path file;
	int fd = -1;
	if (into == Into::file) {
		file = scratch_directory() / "out";
		fd = open(file.c_str(),
		          O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
		ASSERT_GE(fd, 0);
		spawn.output = Stdio::descriptor(fd);
	}
	spawn.stamped = into == Into::socket;
	spawn.traced = !spawn.stamped;
	Child &child = start(spawn);
	Received received(child, file);

	const auto lines = expect_output(child, received, spawn.stamped);
	if (!lines) {
		return;
	}
	child.signal(SIGTERM);
	EXPECT_EQ(child.wait(signal_allowance),
	          Termination::by_signal(SIGTERM));
	EXPECT_EQ(received.all(), repeated(*lines));
	if (fd >= 0) {
		close(fd);
	}
}

INSTANTIATE_TEST_SUITE_P(Table, Outputs,
                         testing::Values(OutputRow{"pipe", Into::pipe},
                                         OutputRow{"file", Into::file},
                                         OutputRow{"socket", Into::socket}),
                         RowName{});

TEST_F(Behaviour, IsIdleWhileItWaits)
{
	Child &child = start();
	first_line(child);
	const Usage before = usage(child.pid());
	ASSERT_TRUE(child.next_line(interval + late_allowance));
	ASSERT_TRUE(child.next_line(interval + late_allowance));
	const Usage after = usage(child.pid());

	// Two writes of a line cost far less than a clock tick each; a loop
	// that polls the clock would burn hundreds.
	EXPECT_LE(after.cpu_ticks - before.cpu_ticks, 2);
}

TEST_F(Behaviour, RunsOnASingleThread)
{
	if (under_launcher()) {
		GTEST_SKIP() << "the launcher's own threads would be counted";
	}
	Child &child = start();
	first_line(child);
	EXPECT_EQ(usage(child.pid()).threads, 1);
	ASSERT_TRUE(child.next_line(interval + late_allowance));
	EXPECT_EQ(usage(child.pid()).threads, 1);
}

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
		ASSERT_TRUE(child.hold_at_next_wait(
		        line == 1 ? start_allowance + late_allowance
		                  : interval + late_allowance))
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

class Signals : public Behaviour, public testing::WithParamInterface<int>
{
};

TEST_P(Signals, EndItAtOnce)
{
	Child &child = start();
	first_line(child);
	child.signal(GetParam());
	EXPECT_EQ(child.wait(signal_allowance),
	          Termination::by_signal(GetParam()));
	EXPECT_TRUE(child.read_to_end(signal_allowance));
	EXPECT_EQ(child.output(), greeting) << "written after the signal";
}

INSTANTIATE_TEST_SUITE_P(Ending, Signals,
                         testing::Values(SIGTERM, SIGINT, SIGHUP),
                         [](const auto &row) {
	                         return std::string(sigabbrev_np(row.param));
                         });

// What a user does at the terminal that the program runs on in its foreground
// job, and how that must end it: a key the line discipline turns into a signal
// (^C, its default VINTR), or closing the terminal, which hangs it up. The job
// is the program alone, which leads its process group, or a script or a
// pipeline that the program shares a group with, which another process leads.
struct TerminalRow {
	const char *name;
	const char *keys; // typed at the terminal; null: the terminal closes
	int signo;        // the signal that must end the program
	const char *echo; // what the terminal shows of the keys
	Spawn::Job job = Spawn::Job::alone;

	friend void PrintTo(const TerminalRow &row, std::ostream *out)
	{
		*out << row.name;
	}
};

// Checks that, within the allowance of the program's end, every other process
// of its job and any that it started have ended too, and ends those that have
// not. The terminal's holder and the job's processes leave them to the runner
// as they end, and it collects them here.
void expect_nothing_left_running(const std::string &after)
{
	const auto deadline = Clock::now() + signal_allowance;
	std::vector<pid_t> left;
	for (;;) {
		left = children_of(getpid());
		left.erase(std::remove_if(left.begin(), left.end(),
		                          [](pid_t pid) {
			                          return waitpid(pid, nullptr,
			                                         WNOHANG) ==
			                                 pid;
		                          }),
		           left.end());
		if (left.empty() || Clock::now() >= deadline) {
			break;
		}
		std::this_thread::sleep_for(5ms);
	}
	std::ostringstream pids;
	for (const pid_t pid : left) {
		std::string name = read_proc(pid, "comm");
		name.erase(name.find_last_not_of('\n') + 1);
		pids << ' ' << pid << " (" << name << ')';
		kill(pid, SIGKILL);
		waitpid(pid, nullptr, 0);
	}
	EXPECT_TRUE(left.empty())
	        << "processes of the program's job, or that it started, ran "
	        << ms(signal_allowance) << " after " << after
	        << ", out of the terminal's reach:" << pids.str();
}

// Does what the row's user does at the child's terminal; what that was, for
// the failure messages.
std::string act_at_terminal(Child &child, const TerminalRow &row)
{
	if (row.keys == nullptr) {
		child.close_output();
		return "the terminal closed";
	}
	child.type(row.keys);
	return std::string(row.echo) + " was typed";
}

// Checks that, once the program has ended, nothing holds the terminal open and
// it shows nothing after `before` but the echo of what was typed, or the start
// of it: the line discipline echoes a key after it has sent the key's signal,
// and the terminal may have closed in between.
void expect_nothing_more(Child &child, const std::string &before,
                         const std::string &echo, const std::string &after)
{
	EXPECT_TRUE(child.read_to_end(signal_allowance))
	        << "the terminal was still held open " << ms(signal_allowance)
	        << " after the program ended";
	const std::string &shown = child.output();
	const bool only_echo = shown.compare(0, before.size(), before) == 0 &&
	                       echo.compare(0, shown.size() - before.size(),
	                                    shown, before.size()) == 0;
	EXPECT_TRUE(only_echo)
	        << "written after " << after << ": the terminal shows "
	        << quoted(shown) << " where " << quoted(before)
	        << " and the echo " << quoted(echo) << " were due";
}

class Terminal : public Behaviour,
                 public testing::WithParamInterface<TerminalRow>
{
};

// Started as a shell starts a job, alone or within a script or a pipeline, the
// program stays within its terminal's reach: what the user does at the terminal
// ends it at once, by the terminal's signal, with nothing written after and
// nothing of its job left running, whatever session or process group it might
// move to or signal it might ignore.
TEST_P(Terminal, EndsTheForegroundJob)
{
	const TerminalRow &row = GetParam();
	if (row.job == Spawn::Job::script && !pidfds_keep_exit_status()) {
		GTEST_SKIP() << "this kernel tells only the script's shell how "
		                "the program ended (Linux 6.15 and later tell "
		                "the holder of a pidfd too)";
	}
	Spawn spawn;
	spawn.on_terminal = true;
	spawn.job = row.job;
	Child &child = start(spawn);
	const auto line = child.next_line(start_allowance);
	ASSERT_TRUE(line) << "no whole line on the terminal within "
	                  << ms(start_allowance) << " of the start; got \""
	                  << child.output() << "\"";
	// The terminal's output processing ends a line with a carriage return.
	EXPECT_EQ(line->text, "Hello, Velmorane\r\n");
	const std::string before = child.output();

	const std::string what = act_at_terminal(child, row);
	const auto termination = child.wait(signal_allowance);
	ASSERT_EQ(termination, Termination::by_signal(row.signo))
	        << "the program did not end by " << sigabbrev_np(row.signo)
	        << " within " << ms(signal_allowance) << " after " << what
	        << ": " << how_it_stands(termination);
	if (row.keys != nullptr) {
		expect_nothing_more(child, before, row.echo, what);
	}
	expect_nothing_left_running(what);
}

INSTANTIATE_TEST_SUITE_P(
        Users, Terminal,
        testing::Values(TerminalRow{"interrupt", "\x03", SIGINT, "^C"},
                        TerminalRow{"hang_up", nullptr, SIGHUP, ""},
                        TerminalRow{"interrupt_in_a_script", "\x03", SIGINT,
                                    "^C", Spawn::Job::script},
                        TerminalRow{"hang_up_in_a_script", nullptr, SIGHUP, "",
                                    Spawn::Job::script},
                        TerminalRow{"interrupt_in_a_pipeline", "\x03", SIGINT,
                                    "^C", Spawn::Job::pipeline},
                        TerminalRow{"hang_up_in_a_pipeline", nullptr, SIGHUP,
                                    "", Spawn::Job::pipeline}),
        RowName{});

// A system call as a failure message shows it.
std::string describe(const Call &call)
{
	std::ostringstream out;
	if (call.number == SYS_write) {
		out << "write(" << call.args[0] << ", \"";
		for (const char c : call.argument_bytes) {
			if (c == '\n') {
				out << "\\n";
			} else if (c >= ' ' && c <= '~') {
				out << c;
			} else {
				std::array<char, 5> hex{};
				std::snprintf(hex.data(), hex.size(), "\\x%02x",
				              static_cast<unsigned char>(c));
				out << hex.data();
			}
		}
		out << "\", " << call.args[2] << ")";
	} else if (is_wait(call.number)) {
		timespec request{-1, -1};
		if (call.argument_bytes.size() == sizeof request) {
			std::memcpy(&request, call.argument_bytes.data(),
			            sizeof request);
		}
		const bool until = call.number == SYS_clock_nanosleep &&
		                   (call.args[1] & TIMER_ABSTIME) != 0;
		out << (until ? "wait until " : "wait ") << request.tv_sec
		    << " s " << request.tv_nsec << " ns";
	} else {
		out << "system call " << call.number;
	}
	return out.str();
}

// Checks what the program asked for before its first write: no wait, and,
// where no emulator sets up signal handlers of its own, no change to a
// signal's disposition.
void expect_no_delay_and_no_handler(std::vector<Call>::const_iterator begin,
                                    std::vector<Call>::const_iterator first)
{
	for (auto call = begin; call != first; ++call) {
		EXPECT_FALSE(is_wait(call->number))
		        << "waited before its first line: " << describe(*call);
		if (!under_launcher()) {
			EXPECT_NE(call->number, SYS_rt_sigaction)
			        << "changed the disposition of signal "
			        << call->args[0];
		}
	}
}

// The calls that are sure to be the program's, as failure messages show them:
// its own from the first write on, natively; under an emulator, whose own
// calls, for its memory say, mingle with the program's, only the writes and
// the waits. A wait that the kernel interrupts (for a stop, or a freezer) it
// resumes itself, by restart_syscall: the program's own wait goes on.
std::vector<std::string> programs_calls(std::vector<Call>::const_iterator begin,
                                        std::vector<Call>::const_iterator end)
{
	std::vector<std::string> seen;
	for (auto call = begin; call != end; ++call) {
		if (call->number == SYS_restart_syscall) {
			continue;
		}
		if (!under_launcher() || call->number == SYS_write ||
		    is_wait(call->number)) {
			seen.push_back(describe(*call));
		}
	}
	return seen;
}

const std::string line_write = R"(write(1, "Hello, Velmorane\n", 17))";

struct TraceRow {
	const char *name;
	const char *output; // a device to write to, or null for closed

	friend void PrintTo(const TraceRow &row, std::ostream *out)
	{
		*out << row.name;
	}
};

class Calls : public Behaviour, public testing::WithParamInterface<TraceRow>
{
};

// From its first line on, the program asks the kernel for nothing but one
// write of the whole line and a wait of five seconds, whether the write goes
// through or fails: no second write for a part of a line, no longer wait, no
// fixed-rate schedule, no report of the failure.
TEST_P(Calls, AreOneWriteAndOneFiveSecondWaitALine)
{
	Spawn spawn;
	spawn.traced = true;
	int fd = -1;
	if (GetParam().output == nullptr) {
		spawn.output = Stdio::closed();
	} else {
		fd = open(GetParam().output, O_WRONLY | O_CLOEXEC);
		ASSERT_GE(fd, 0) << GetParam().output;
		spawn.output = Stdio::descriptor(fd);
	}
	Child &child = start(spawn);
	const auto calls =
	        child.trace(2, start_allowance + interval + late_allowance);
	const auto first =
	        std::find_if(calls.begin(), calls.end(), [](const Call &call) {
		        return call.number == SYS_write;
	        });
	ASSERT_NE(first, calls.end()) << "no write at all";

	expect_no_delay_and_no_handler(calls.begin(), first);
	const std::string wait = "wait 5 s 0 ns";
	EXPECT_EQ(
	        programs_calls(first, calls.end()),
	        (std::vector<std::string>{line_write, wait, line_write, wait}));
	if (fd >= 0) {
		close(fd);
	}
}

INSTANTIATE_TEST_SUITE_P(Outputs, Calls,
                         testing::Values(TraceRow{"null_device", "/dev/null"},
                                         TraceRow{"full_device", "/dev/full"},
                                         TraceRow{"closed", nullptr}),
                         RowName{});

TEST_F(Behaviour, KeepsFiveSecondsAfterTheLineThatFollowsAStop)
{
	// Stopped for longer than two waits: a program that kept to a
	// fixed-rate schedule would catch up on the lines it missed. The
	// kernel's stamps time the lines, however late the runner reads them;
	// where it could not tell (the wall clock stepped), it stops it again.
	Spawn spawn;
	spawn.stamped = true;
	Child &child = start(spawn);
	first_line(child);
	expect_gap(line_bounds, stop_tries, [&]() -> std::optional<Measured> {
		if (!child.await_sleeping(late_allowance)) {
			ADD_FAILURE() << "the program did not wait before the "
			                 "stop: "
			              << how_it_stands(child.wait(0s));
			return std::nullopt;
		}
		const auto stopping = Clock::now();
		child.signal(SIGSTOP);
		std::this_thread::sleep_for(2 * interval + 2s);
		// Whatever it wrote has reached the socket by now; a line from
		// before the stop, which a held-up runner sends late, is no
		// fault.
		while (const auto line = child.next_line(0s)) {
			if (line->at > stopping) {
				ADD_FAILURE()
				        << "a line came while the program "
				           "was stopped: "
				        << ms(line->at - stopping)
				        << " after the stop, "
				        << timed_by(*line, *line)
				        << ", before SIGCONT";
				return std::nullopt;
			}
		}
		child.signal(SIGCONT);
		const auto resumed = child.next_line(interval + late_allowance);
		if (!resumed) {
			ADD_FAILURE()
			        << "no line after the stop; "
			        << how_it_stands(child.wait(late_allowance));
			return std::nullopt;
		}
		const auto next = child.next_line(interval + late_allowance);
		if (!next) {
			ADD_FAILURE() << "no second line after the stop; "
			              << how_it_stands(child.wait(0s));
			return std::nullopt;
		}
		return Measured{gap_between(*resumed, *next),
		                "the second line after the stop",
		                "the first, " + timed_by(*resumed, *next)};
	});
}

TEST_F(Behaviour, WritesAtOnceWhenItsWaitEndsEarly)
{
	if (!under_launcher()) {
		GTEST_SKIP()
		        << "here a signal inherited as ignored never reaches "
		           "the program, so nothing ends its wait early";
	}
	// The emulator catches the signal itself and ends the wait it was in.
	Spawn spawn;
	spawn.ignored = {SIGHUP};
	spawn.stamped = true;
	Child &child = start(spawn);
	const Line first = first_line(child);
	ASSERT_TRUE(child.await_sleeping(late_allowance));
	const auto sending = Clock::now();
	child.signal(SIGHUP);
	const Seen sent{sending, Clock::now()};
	const auto line = child.next_line(interval + late_allowance);
	ASSERT_TRUE(line) << "no line after the wait was cut short";
	EXPECT_EQ(line->text, greeting);
	expect_gap(Bounds{Clock::duration::zero(), late_allowance}, 1,
	           [&]() -> std::optional<Measured> {
		           // A line may come before kill(2) returns.
		           Gap gap = gap_between(sent, *line);
		           gap.least = std::max(gap.least, Clock::duration{});
		           return Measured{gap, "the line that the signal woke",
		                           "the signal (the wait was made up: "
		                           "it came " +
		                                   ms(line->at - first.at) +
		                                   " after the first line, " +
		                                   timed_by(first, *line) +
		                                   ")"};
	           });
	EXPECT_FALSE(child.wait(0s)) << "the program ended";
}

// Polls a child's count of write calls, and bounds when each call came: after
// the last look that counted fewer began, by the end of the first look that
// counted it.
class Writes
{
public:
	explicit Writes(const Child &child)
	    : child_(child), last_look_(child.started())
	{
	}

	// When write call number `calls` came, or nothing if it has not by the
	// deadline.
	std::optional<Seen> await(long calls, Clock::time_point deadline)
	{
		while (count_ < calls) {
			const auto looked = Clock::now();
			const long count = usage(child_.pid()).write_calls;
			const auto now = Clock::now();
			for (; count_ < count; ++count_) {
				seen_.push_back({last_look_, now});
			}
			last_look_ = looked;
			if (count_ >= calls) {
				break;
			}
			if (now >= deadline) {
				return std::nullopt;
			}
			std::this_thread::sleep_for(5ms);
		}
		return seen_.at(static_cast<std::size_t>(calls - 1));
	}

private:
	const Child &child_;
	Clock::time_point last_look_;
	long count_ = 0;
	std::vector<Seen> seen_;
};

TEST_F(Behaviour, KeepsTryingAndWaitingOnAFullDevice)
{
	const int full = open("/dev/full", O_WRONLY | O_CLOEXEC);
	ASSERT_GE(full, 0);
	Spawn spawn;
	spawn.output = Stdio::descriptor(full);
	spawn.traced = true;
	Child &child = start(spawn);

	// Held as it begins each wait, it has tried one write before each: no
	// more, which would be a try without a wait. A write that fails for
	// want of space still counts as a write call.
	for (long waits = 1; waits <= 2; ++waits) {
		ASSERT_TRUE(child.hold_at_next_wait(
		        waits == 1 ? start_allowance + late_allowance
		                   : interval + late_allowance))
		        << "the program did not begin wait " << waits
		        << " on a full device: "
		        << how_it_stands(child.wait(0s));
		const long calls = usage(child.pid()).write_calls;
		EXPECT_EQ(calls, waits)
		        << "as it began wait " << waits
		        << " on a full device, the program had made other than "
		           "one write call before each wait so far";
	}
	child.release();
	EXPECT_FALSE(child.wait(0s)) << "the program ended";
	close(full);
}

// Waits until the file at `path` holds at least `bytes`; false if the deadline
// passes first.
bool await_size(const fs::path &path, std::uintmax_t bytes,
                Clock::time_point deadline)
{
	while (fs::file_size(path) < bytes) {
		if (Clock::now() >= deadline) {
			return false;
		}
		std::this_thread::sleep_for(10ms);
	}
	return true;
}

TEST_F(Behaviour, FinishesALineThatAFileSizeLimitCut)
{
	// Two lines are already in the file, and the limit leaves room for ten
	// bytes of the third: its write goes through only in part.
	const fs::path path = scratch_directory() / "out";
	std::ofstream(path, std::ios::binary) << repeated(2);
	const int fd = open(path.c_str(), O_WRONLY | O_APPEND | O_CLOEXEC);
	ASSERT_GE(fd, 0);
	Spawn spawn;
	spawn.output = Stdio::descriptor(fd);
	spawn.file_size_limit = 2 * greeting.size() + 10;
	Child &child = start(spawn);

	ASSERT_TRUE(await_size(path, *spawn.file_size_limit,
	                       Clock::now() + start_allowance))
	        << "the first write did not fill the file to its limit";
	// The rest of the line fails against the limit; then the limit goes.
	ASSERT_TRUE(Writes(child).await(2, Clock::now() + start_allowance))
	        << "the rest of the cut line was not tried";
	lift_file_size_limit(child.pid());
	EXPECT_TRUE(await_size(path, 4 * greeting.size(),
	                       Clock::now() + 2 * (interval + late_allowance)))
	        << "no whole line after the limit went";

	child.signal(SIGTERM);
	EXPECT_EQ(child.wait(signal_allowance),
	          Termination::by_signal(SIGTERM));
	close(fd);
	const std::string text = read_file(path);
	EXPECT_EQ(text, repeated(text.size() / greeting.size()))
	        << "the cut line was not finished before the next";
}

TEST_F(Behaviour, GoesOnWithItsOutputClosed)
{
	Spawn spawn;
	spawn.output = Stdio::closed();
	Child &child = start(spawn);
	EXPECT_FALSE(child.wait(interval + 1s)) << "the program ended";
}

TEST_F(Behaviour, DiesBySigpipeWhenItsReaderGoes)
{
	// The reader goes as the program begins its first wait: its next
	// write, and nothing before it, must end it.
	Spawn spawn;
	spawn.traced = true;
	Child &child = start(spawn);
	ASSERT_TRUE(child.hold_at_next_wait(start_allowance + late_allowance))
	        << "the program did not wait after its first line: "
	        << how_it_stands(child.wait(0s));
	const auto line = child.next_line(0s);
	EXPECT_TRUE(line && line->text == greeting)
	        << "the pipe did not hold the first line as the program "
	           "began its wait; got "
	        << quoted(child.output());
	child.close_output();
	const auto calls = child.trace(1, interval + late_allowance);
	EXPECT_EQ(child.wait(0s), Termination::by_signal(SIGPIPE))
	        << "the program did not end by SIGPIPE after its reader went";
	EXPECT_EQ(programs_calls(calls.begin(), calls.end()),
	          std::vector<std::string>{line_write})
	        << "the program did not end at its next write after its "
	           "wait";
}

TEST_F(Behaviour, GoesOnWithoutItsReaderWhenSigpipeIsIgnored)
{
	Spawn spawn;
	spawn.ignored = {SIGPIPE};
	Child &child = start(spawn);
	first_line(child);
	child.close_output();
	EXPECT_TRUE(Writes(child).await(2, Clock::now() + interval +
	                                           late_allowance))
	        << "no write after the reader went";
	EXPECT_FALSE(child.wait(500ms)) << "the program ended";
}

} // namespace
} // namespace hello
