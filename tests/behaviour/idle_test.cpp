// The program is idle while it waits, and runs on one thread.
#include "harness.hpp"

namespace hello
{
namespace
{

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

} // namespace
} // namespace hello
