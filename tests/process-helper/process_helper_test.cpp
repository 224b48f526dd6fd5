// What the process helper reports of a traced program, where that is known.
#include "child.hpp"

#include <gtest/gtest.h>

#include <chrono>
#include <stdexcept>
#include <string>
#include <vector>

#include <sys/syscall.h>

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

} // namespace
} // namespace hello
