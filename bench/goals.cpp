// The goals' verdicts: each first-line goal by its interval, the others by
// their exact counts.
#include "measure.hpp"

#include <string>
#include <vector>

namespace bench
{

namespace
{

Outcome exactly(bool holds)
{
	// An exact count has no interval, so cannot_tell does not arise here.
	return holds ? Outcome::holds : Outcome::misses;
}

} // namespace

std::vector<Verdict> verdicts(const Goals &goals)
{
	std::vector<Verdict> result;
	// These outcomes were settled when the rounds stopped; only their text is made here.
	for (const auto &g : goals.first_line) {
		result.push_back(
		        {g.outcome,
		         "the first line at most " +
		                 fixed(most_first_line_vs_floor, 2) +
		                 " times the floor's, in " + g.environment,
		         "median " + fixed(g.floor.ratio.value_or(0), 3) +
		                 " times, " +
		                 fixed(100 * (1 - interval_miss_chance), 0) +
		                 " % interval " +
		                 interval_text(g.floor.interval) + ", " +
		                 std::to_string(g.rounds) + " rounds"});
	}
	// Without this return a run of the first line alone would go on to compare two resident
	// figures still at 0, and that goal would seem to hold.
	if (!goals.syscalls) {
		return result;
	}
	// Comparing doubles with == is exact here, since both are small whole numbers.
	result.push_back(
	        {exactly(*goals.syscalls == syscalls_per_greeting_goal),
	         fixed(syscalls_per_greeting_goal, 0) +
	                 " system calls per greeting",
	         fixed(*goals.syscalls, 0)});
	result.push_back(
	        {exactly(goals.resident_kib == goals.floor_resident_kib),
	         "resident memory equal to the floor's",
	         fixed(goals.resident_kib, 0) + " KiB against " +
	                 fixed(goals.floor_resident_kib, 0) + " KiB"});
	// The limit itself misses: 999.9 µs holds and 1000 µs does not. The figure is the largest
	// among the copies, hence "at most" in the text.
	result.push_back(
	        {exactly(goals.cpu_per_greeting_us < most_cpu_per_greeting_us),
	         "no CPU time between lines",
	         "at most " + fixed(goals.cpu_per_greeting_us, 1) +
	                 " µs a pass, the write itself"});
	return result;
}

} // namespace bench
