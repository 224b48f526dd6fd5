// The benchmark's statistics, alone: the interval that holds a median, and how
// a goal of at most a figure stands against it, which each verdict rests on.
#include "statistics.hpp"

#include <gtest/gtest.h>

#include <cstddef>
#include <optional>
#include <ostream>
#include <sstream>
#include <string>
#include <vector>

namespace bench
{
namespace
{

// The values 1 to n, in an order other than theirs.
std::vector<double> one_to(std::size_t n)
{
	std::vector<double> values;
	for (std::size_t i = 0; i < n; ++i) {
		values.push_back(static_cast<double>(i * 3 % n + 1));
	}
	return values;
}

std::string text(const std::optional<Interval> &interval)
{
	if (!interval) {
		return "no interval";
	}
	std::ostringstream out;
	out << interval->low << " to " << interval->high;
	return out.str();
}

struct IntervalRow {
	const char *name;
	std::vector<double> values;
	std::optional<Interval> interval;

	friend void PrintTo(const IntervalRow &row, std::ostream *out)
	{
		*out << row.name;
	}
};

class MedianInterval : public testing::TestWithParam<IntervalRow>
{
};

// With n values, the (k+1)-th smallest to the (k+1)-th largest, k as large as
// leaves a chance of 1 % at most, 2 P(B <= k) for B binomial(n, 1/2), that the
// median lies outside: none for 7 values (2/128), the smallest to the largest
// for 8 (2/256), and for 20 and 100 the k of 3 and 36, where k + 1 would
// leave 1.2 % each.
TEST_P(MedianInterval, IsAsWideAsItsChanceNeeds)
{
	const IntervalRow &row = GetParam();
	EXPECT_EQ(text(median_interval(row.values)), text(row.interval));
}

INSTANTIATE_TEST_SUITE_P(
        Values, MedianInterval,
        testing::Values(IntervalRow{"seven", one_to(7), std::nullopt},
                        IntervalRow{"eight", one_to(8), Interval{1, 8}},
                        IntervalRow{"twenty", one_to(20), Interval{4, 17}},
                        IntervalRow{"a_hundred", one_to(100),
                                    Interval{37, 64}}),
        [](const testing::TestParamInfo<IntervalRow> &row) {
	        return std::string(row.param.name);
        });

const char *name_of(Outcome outcome)
{
	return outcome == Outcome::holds    ? "holds"
	       : outcome == Outcome::misses ? "misses"
	                                    : "cannot tell";
}

struct AtMostRow {
	const char *name;
	std::optional<Interval> interval;
	Outcome outcome;

	friend void PrintTo(const AtMostRow &row, std::ostream *out)
	{
		*out << row.name;
	}
};

class AtMost : public testing::TestWithParam<AtMostRow>
{
};

// A goal of at most 1.02 times the floor holds only where the whole interval
// is within it, and misses only where the whole of it is beyond.
TEST_P(AtMost, HoldsOrMissesOnlyByTheWholeInterval)
{
	const AtMostRow &row = GetParam();
	const Outcome outcome = at_most(row.interval, 1.02);
	EXPECT_TRUE(outcome == row.outcome)
	        << "the goal " << name_of(outcome) << " on "
	        << text(row.interval) << ", where it " << name_of(row.outcome);
}

INSTANTIATE_TEST_SUITE_P(
        Goals, AtMost,
        testing::Values(
                AtMostRow{"within", Interval{0.99, 1.01}, Outcome::holds},
                AtMostRow{"reaching_the_goal", Interval{0.99, 1.02},
                          Outcome::holds},
                AtMostRow{"straddling_the_goal", Interval{1.01, 1.03},
                          Outcome::cannot_tell},
                AtMostRow{"starting_on_the_goal", Interval{1.02, 1.05},
                          Outcome::cannot_tell},
                AtMostRow{"beyond", Interval{1.03, 1.05}, Outcome::misses},
                AtMostRow{"no_interval", std::nullopt, Outcome::cannot_tell}),
        [](const testing::TestParamInfo<AtMostRow> &row) {
	        return std::string(row.param.name);
        });

} // namespace
} // namespace bench
