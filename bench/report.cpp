// The report: the figures as the table's rows, the Markdown table on standard
// output, and the goals' verdicts after it.
#include "measure.hpp"

#include <iostream>
#include <sstream>
#include <string>
#include <vector>

namespace bench
{

// Turns measured figures into text in two steps. add_rows formats figures into rows of finished
// strings at the end of the caller's table, and print_table later writes those rows out as they
// stand, so decimals and units are settled before printing. once and rival prepare a figure before
// it becomes a row. Verdicts arrive already decided and are only put into words here.
std::string fixed(double value, int decimals)
{
	std::ostringstream out;
	out.setf(std::ios::fixed);
	out.precision(decimals);
	out << value;
	return out.str();
}

std::string interval_text(const std::optional<Interval> &interval)
{
	if (!interval) {
		return "too few rounds for an interval";
	}
	return fixed(interval->low, 3) + " to " + fixed(interval->high, 3);
}

// A single value serves as its own median, minimum and maximum. With neither ratio nor interval,
// row_of leaves its last cell empty.
Figure once(const std::string &subject, double value)
{
	return {subject, {value, value, value}, std::nullopt, std::nullopt};
}

// Divides the program's median by this figure's, so a ratio below 1 means that the program's is
// the smaller: 2.0 against 4.0 gives 0.500. The interval stays as it came.
Figure rival(Figure figure, const Figure &program)
{
	figure.ratio = program.stats.median / figure.stats.median;
	return figure;
}

namespace
{

Row row_of(const std::string &figure, const Figure &measured, int decimals,
           const std::string &unit)
{
	const Stats &s = measured.stats;
	std::string ratio = measured.ratio ? fixed(*measured.ratio, 3) : "";
	// Asked only when there is an interval, so a row never carries the text about too few rounds;
	// a full cell reads "0.950 (0.940 to 0.960)".
	if (measured.interval) {
		ratio += " (" + interval_text(measured.interval) + ")";
	}
	return {figure,
	        measured.subject,
	        fixed(s.median, decimals) + unit,
	        fixed(s.min, decimals) + unit,
	        fixed(s.max, decimals) + unit,
	        ratio};
}

} // namespace

void add_rows(std::vector<Row> &table, const std::string &figure,
              const std::vector<Figure> &figures, int decimals,
              const std::string &unit)
{
	for (const auto &measured : figures) {
		table.push_back(row_of(figure, measured, decimals, unit));
	}
}

void print_table(const std::vector<Row> &table)
{
	std::cout << "| figure | subject | median | min | max | "
	             "HelloVelmorane ÷ subject |\n"
	          << "| --- | --- | --- | --- | --- | --- |\n";
	for (const auto &row : table) {
		std::cout << "| " << row.figure << " | " << row.subject << " | "
		          << row.median << " | " << row.min << " | " << row.max
		          << " | " << row.ratio << " |\n";
	}
}

namespace
{

const char *outcome_text(Outcome outcome)
{
	switch (outcome) {
	case Outcome::holds:
		return "holds";
	case Outcome::misses:
		return "**misses**";
	// Leaves the switch for the return after it, so that the function ends in a return whatever
	// the value.
	case Outcome::cannot_tell:
		break;
	}
	return "**cannot tell at this noise**";
}

} // namespace

void print_verdicts(const std::vector<Verdict> &verdicts)
{
	std::cout << "\nGoals:\n\n";
	for (const auto &verdict : verdicts) {
		std::cout << "- " << outcome_text(verdict.outcome) << ": "
		          << verdict.goal << " (" << verdict.figure << ")\n";
	}
}

} // namespace bench
