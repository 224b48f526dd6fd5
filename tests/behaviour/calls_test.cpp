// What the program asks the kernel for, traced: before its first line, no
// wait and no signal handler; from it on, one write and one wait a line.
#include "harness.hpp"

#include <algorithm>
#include <ostream>
#include <string>
#include <vector>

#include <fcntl.h>
#include <sys/syscall.h>
#include <unistd.h>

namespace hello
{
namespace
{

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

} // namespace
} // namespace hello
