// The judging of a gap against its bounds, which every timed case rests on: a
// verdict only where the looks prove it, whatever side of a bound they
// straddle.
#include "harness.hpp"

#include <chrono>
#include <ostream>
#include <vector>

namespace hello
{
namespace
{

const char *name_of(Verdict verdict)
{
	return verdict == Verdict::kept    ? "kept"
	       : verdict == Verdict::early ? "early"
	       : verdict == Verdict::late  ? "late"
	                                   : "unknown";
}

struct JudgeRow {
	const char *name;
	Gap gap;
	Bounds bounds;
	Verdict verdict;

	friend void PrintTo(const JudgeRow &row, std::ostream *out)
	{
		*out << row.name;
	}
};

class Judge : public testing::TestWithParam<JudgeRow>
{
};

TEST_P(Judge, GivesTheVerdictThatTheLooksProve)
{
	const JudgeRow &row = GetParam();
	const Verdict verdict = judge(row.gap, row.bounds);
	EXPECT_TRUE(verdict == row.verdict)
	        << "a gap of " << row.gap << ", which must be " << row.bounds
	        << ", was judged " << name_of(verdict) << " where the looks "
	        << "prove it " << name_of(row.verdict);
}

// The bounds of a line after the one before; with no high bound; and of the
// first line after the spawn, which cannot come before it.
const Bounds line{4950ms, 7500ms};
const Bounds at_least{4950ms};
const Bounds start{0ms, 800ms};

constexpr Verdict kept = Verdict::kept;
constexpr Verdict early = Verdict::early;
constexpr Verdict late = Verdict::late;
constexpr Verdict unknown = Verdict::unknown;

// A row whose gap is `least` to `most` milliseconds.
JudgeRow row(const char *name, long least, long most, const Bounds &bounds,
             Verdict verdict)
{
	return {name,
	        {std::chrono::milliseconds(least),
	         std::chrono::milliseconds(most)},
	        bounds,
	        verdict};
}

// A gap that reaches past a bound, by a millisecond or by far, is no verdict
// but unknown: its looks could not tell on which side the event lay.
const std::vector<JudgeRow> rows{
        row("within", 5000, 5010, line, kept),
        row("on_both_bounds", 4950, 7500, line, kept),
        row("wholly_early", 4000, 4949, line, early),
        row("wholly_late", 7501, 9000, line, late),
        row("straddling_the_low_bound", 4949, 5000, line, unknown),
        row("ending_on_the_low_bound", 4000, 4950, line, unknown),
        row("straddling_the_high_bound", 7000, 7501, line, unknown),
        row("starting_on_the_high_bound", 7500, 9000, line, unknown),
        row("wider_than_the_bounds", 4000, 9000, line, unknown),
        row("no_high_bound", 6000, 3600000, at_least, kept),
        row("at_once", 0, 800, start, kept),
};

INSTANTIATE_TEST_SUITE_P(Gaps, Judge, testing::ValuesIn(rows), RowName{});

} // namespace
} // namespace hello
