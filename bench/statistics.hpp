// The benchmark's statistics, with no process behind them: a summary of the
// values, the ratios of rounds measured side by side, the interval that holds
// their median, and how a goal stands against it (statistics.cpp).
#pragma once

#include <optional>
#include <vector>

namespace bench
{

// The chance that the interval at one look leaves out the true median ratio:
// with eleven looks at most, a firm verdict is wrong with a chance under 6 %.
inline constexpr double interval_miss_chance = 0.01;

struct Stats {
	double median = 0;
	double min = 0;
	double max = 0;
};

// The median, the smallest and the largest of the values, of which there must
// be one at least.
Stats stats(std::vector<double> values);
// The ratios a[r] / b[r] over the rounds r measured side by side.
std::vector<double> ratios(const std::vector<double> &a,
                           const std::vector<double> &b);
// The median of a[r] / b[r] over the rounds r measured side by side.
double median_ratio(const std::vector<double> &a, const std::vector<double> &b);

// Where the median of what the values were drawn from lies, with the chance
// `interval_miss_chance` that it lies outside.
struct Interval {
	double low = 0;
	double high = 0;
};

// The interval between the (k+1)-th smallest and the (k+1)-th largest of
// the values, which holds the median unless k+1 or more of them fall on one
// side of it: a chance of 2 P(B <= k), B the count of n fair coins that come
// up heads. It needs no assumption about the values' spread, only that the
// rounds are alike. Nothing if even the smallest and the largest do not
// make an interval that sure: too few values.
std::optional<Interval> median_interval(std::vector<double> values);

// How a goal stands against its figure's interval.
enum class Outcome { holds, misses, cannot_tell };

// For a goal of at most `most`: holds if the whole interval is within it,
// misses if the whole interval is beyond it.
Outcome at_most(const std::optional<Interval> &interval, double most);

} // namespace bench
