// What the process helper reports of a traced program, and where it leads a
// program's descriptors, where that is known.
#include "child.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <chrono>
#include <stdexcept>
#include <string>
#include <vector>

#include <fcntl.h>
#include <sys/syscall.h>
#include <unistd.h>

namespace hello
{
namespace
{

using namespace std::chrono_literals;

// Each row is writes-unmapped's argument: how the write's memory is gone.
class UnreadableWrite : public testing::TestWithParam<std::string>
{
};

// A write whose bytes the helper cannot read, wholly or in part, fails the
// trace with a sentence that names the call and the process: an empty or cut
// buffer would have the suite blame the program for writing it.
TEST_P(UnreadableWrite, FailsTheTraceNamingTheCall)
{
	Spawn spawn;
	spawn.args = {GetParam()};
	spawn.traced = true;
	Child child(Command{{}, WRITES_UNMAPPED}, spawn);
	try {
		const std::vector<Call> calls = child.trace(1, 10s);
		std::string writes;
		for (const Call &call : calls) {
			if (call.number == SYS_write) {
				writes += " \"" + call.argument_bytes + "\"";
			}
		}
		ADD_FAILURE() << "the trace went through, with " << calls.size()
		              << " calls; the writes' bytes as it read them:"
		              << writes;
	} catch (const std::runtime_error &error) {
		const std::string sentence = error.what();
		const std::string process =
		        "process " + std::to_string(child.pid()) + "'s write";
		EXPECT_NE(sentence.find(process), std::string::npos)
		        << "the error does not name " << process << ": "
		        << sentence;
		EXPECT_NE(sentence.find("the 17 bytes"), std::string::npos)
		        << "the error does not say how many bytes it could not "
		           "read: "
		        << sentence;
	}
}

INSTANTIATE_TEST_SUITE_P(Memory, UnreadableWrite,
                         testing::Values("unmapped", "straddling"),
                         [](const testing::TestParamInfo<std::string> &row) {
	                         return row.param;
                         });

// A standard error that the caller gives is the child's own, in place of the
// helper's pipe: a suite that checks what the program does to it must reach
// the very file that the program holds.
TEST(GivenError, IsTheChildsStandardError)
{
	std::array<int, 2> ends{-1, -1};
	ASSERT_EQ(pipe2(ends.data(), O_CLOEXEC), 0);
	Spawn spawn;
	spawn.args = {"-c", "echo given >&2"};
	spawn.error = Stdio::descriptor(ends[1]);
	Child child(Command{{}, "/bin/sh"}, spawn);
	close(ends[1]);
	EXPECT_EQ(child.wait(10s), Termination::exited(0));
	std::string got(64, '\0');
	const auto n = read(ends[0], got.data(), got.size());
	got.resize(static_cast<std::size_t>(std::max<ssize_t>(n, 0)));
	close(ends[0]);
	EXPECT_EQ(got, "given\n");
	EXPECT_EQ(child.error_output(), "");
}

} // namespace
} // namespace hello
