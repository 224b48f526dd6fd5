// What the program does where its output breaks: a full device, a file-size
// limit, a closed output, and a reader that goes away.
#include "harness.hpp"

#include <cstdint>
#include <filesystem>
#include <fstream>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include <fcntl.h>
#include <unistd.h>

namespace hello
{
namespace
{

namespace fs = std::filesystem;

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
		ASSERT_TRUE(child.hold_at_next_wait(wait_allowance(waits == 1)))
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
