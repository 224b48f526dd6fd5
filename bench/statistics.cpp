// The benchmark's statistics, as statistics.hpp describes them.
#include "statistics.hpp"

#include <algorithm>
#include <cmath>
#include <cstddef>
#include <stdexcept>

namespace bench
{

// Reduces measured values to medians, ratios and an interval, and judges that interval against a
// limit. The functions share no state; those that sort do so on their own copy, so the caller's
// lists keep the order of rounds by which ratios pairs them.
Stats stats(std::vector<double> values)
{
	if (values.empty()) {
		throw std::logic_error("no values to summarise");
	}
	std::sort(values.begin(), values.end());
	const auto n = values.size();
	const double median = n % 2 == 1
	                              ? values[n / 2]
	                              : (values[n / 2 - 1] + values[n / 2]) / 2;
	return {median, values.front(), values.back()};
}

std::vector<double> ratios(const std::vector<double> &a,
                           const std::vector<double> &b)
{
	std::vector<double> result;
	for (std::size_t r = 0; r < a.size() && r < b.size(); ++r) {
		result.push_back(a[r] / b[r]);
	}
	return result;
}

// Throws std::logic_error, through stats, if either list is empty.
double median_ratio(const std::vector<double> &a, const std::vector<double> &b)
{
	return stats(ratios(a, b)).median;
}

std::optional<Interval> median_interval(std::vector<double> values)
{
	std::sort(values.begin(), values.end());
	const auto n = static_cast<double>(values.size());
	std::optional<std::size_t> k;
	double at_most = 0; // P(B <= j)
	// The bound keeps the lower index below the upper one. With 8 values, j = 0 gives 2/256, about
	// 0.008, and is kept; j = 1 gives 18/256, about 0.07, and ends the loop, so the interval runs
	// from smallest to largest. With 7, 2/128 is already too much.
	for (std::size_t j = 0; 2 * j + 1 < values.size(); ++j) {
		const auto x = static_cast<double>(j);
		// Works in logarithms because the factorials themselves would overflow a double from 171
		// on.
		at_most += std::exp(std::lgamma(n + 1) - std::lgamma(x + 1) -
		                    std::lgamma(n - x + 1) - n * std::log(2.0));
		if (2 * at_most > interval_miss_chance) {
			break;
		}
		k = j;
	}
	if (!k) {
		return std::nullopt;
	}
	return Interval{values[*k], values[values.size() - 1 - *k]};
}

Outcome at_most(const std::optional<Interval> &interval, double most)
{
	if (!interval) {
		return Outcome::cannot_tell;
	}
	if (interval->high <= most) {
		return Outcome::holds;
	}
	if (interval->low > most) {
		return Outcome::misses;
	}
	return Outcome::cannot_tell;
}

} // namespace bench
