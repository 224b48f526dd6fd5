// The time to the first line, in rounds that start every subject once, each in
// an order drawn afresh, looked at as the rounds double until every goal is
// told.
#include "measure.hpp"

#include <algorithm>
#include <stdexcept>
#include <string>
#include <vector>

namespace bench
{

namespace
{

// Microseconds from starting the process to reading its whole first line.
double first_line_micros(const Subject &subject)
{
	Child child(subject.command, plain(subject.args, subject.environment));
	const auto line = child.next_line(30s);
	if (!line || line->text != std::string(greeting) + "\n") {
		throw std::runtime_error(subject.name + " wrote no greeting");
	}
	return micros(line->at - child.started());
}

FirstLines first_line_figures(const std::vector<Group> &groups,
                              const std::vector<std::vector<double>> &times)
{
	FirstLines result;
	result.rounds = times.front().size();
	std::size_t first = 0;
	for (const auto &group : groups) {
		result.figures.emplace_back();
		for (std::size_t i = 0; i < group.subjects.size(); ++i) {
			Figure figure{group.subjects[i].name,
			              stats(times[first + i]), std::nullopt,
			              std::nullopt};
			if (i > 0) {
				const auto r =
				        ratios(times[first], times[first + i]);
				figure.ratio = stats(r).median;
				figure.interval = median_interval(r);
			}
			result.figures.back().push_back(figure);
		}
		if (group.most) {
			result.outcomes.push_back(
			        at_most(result.figures.back().at(1).interval,
			                *group.most));
		}
		first += group.subjects.size();
	}
	return result;
}

} // namespace

FirstLines compare_first_line(const std::vector<Group> &groups,
                              std::mt19937_64 &random)
{
	std::vector<const Subject *> all;
	// What starts together: a group's HelloVelmorane and floor, or a rival
	// alone.
	std::vector<std::vector<std::size_t>> units;
	for (const auto &group : groups) {
		for (std::size_t i = 0; i < group.subjects.size(); ++i) {
			if (i != 1) {
				units.emplace_back();
			}
			units.back().push_back(all.size());
			all.push_back(&group.subjects[i]);
			first_line_micros(
			        group.subjects[i]); // warm the page cache
		}
	}
	std::vector<std::vector<double>> times(all.size());
	const auto start = Clock::now();
	std::size_t look = first_look_rounds;
	for (std::size_t round = 1;; ++round) {
		std::shuffle(units.begin(), units.end(), random);
		for (auto &unit : units) {
			std::shuffle(unit.begin(), unit.end(), random);
			for (const auto i : unit) {
				times[i].push_back(first_line_micros(*all[i]));
			}
		}
		if (round < look) {
			continue;
		}
		look *= 2;
		auto result = first_line_figures(groups, times);
		const bool told = std::none_of(
		        result.outcomes.begin(), result.outcomes.end(),
		        [](Outcome o) { return o == Outcome::cannot_tell; });
		const bool enough = round >= fewest_first_line_rounds ||
		                    Clock::now() - start > first_line_budget;
		if ((told && enough) || round >= most_first_line_rounds) {
			return result;
		}
	}
}

} // namespace bench
