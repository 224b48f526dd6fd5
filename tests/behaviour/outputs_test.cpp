// Each line reaches its reader whole and at once, then every five seconds:
// through a pipe, into a file, and on a socket whose kernel stamps each write.
#include "harness.hpp"

#include <algorithm>
#include <filesystem>
#include <optional>
#include <ostream>
#include <string>
#include <utility>

#include <fcntl.h>
#include <unistd.h>

namespace hello
{
namespace
{

namespace fs = std::filesystem;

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
		if (!child.hold_at_next_wait(wait_allowance(n == 1))) {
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

} // namespace
} // namespace hello
