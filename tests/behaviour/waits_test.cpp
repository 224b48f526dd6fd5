// How the program keeps its waits: five seconds after the line that follows a
// stop, not a catch-up; and a line at once where a wait ends early.
#include "harness.hpp"

#include <algorithm>
#include <csignal>
#include <optional>
#include <string>
#include <thread>

namespace hello
{
namespace
{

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

} // namespace
} // namespace hello
