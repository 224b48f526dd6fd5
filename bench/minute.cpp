// A minute of running, copies of each subject side by side: the CPU time that
// each uses, and how its lines keep time.
#include "measure.hpp"

#include <algorithm>
#include <cmath>
#include <exception>
#include <sstream>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

namespace bench
{

namespace
{

// Nanoseconds the process has spent on a processor.
double cpu_nanos(pid_t pid)
{
	// The first field of schedstat is the time spent on a processor, in nanoseconds; the others
	// are not needed.
	std::istringstream schedstat(hello::read_proc(pid, "schedstat"));
	// Extraction from empty text fails before it stores anything, so -1 survives and marks the
	// failure. A real reading is never negative.
	double ns = -1;
	schedstat >> ns;
	if (ns < 0) {
		throw std::runtime_error("cannot read /proc/PID/schedstat: "
		                         "the kernel needs CONFIG_SCHED_INFO");
	}
	return ns;
}

struct MinuteRun {
	std::vector<Clock::time_point> lines;
	double cpu_total_ns = 0;
	double cpu_after_first_ns = 0;
};

// Runs the subject for a minute, noting when its lines come and the CPU
// time it uses.
MinuteRun run_for_a_minute(const Subject &subject)
{
	MinuteRun run;
	Child child(subject.command, plain(subject.args, subject.environment));
	// The minute counts from the child's start, so its start-up is part of it. Lines at about 0,
	// 5, ... 60 s make thirteen.
	const auto end = child.started() + minute;
	double cpu_at_first = 0;
	while (Clock::now() < end) {
		// The time left is the timeout, so a subject that falls silent cannot hold the loop past
		// the end.
		const auto line = child.next_line(end - Clock::now());
		if (!line) {
			break;
		}
		run.lines.push_back(line->at);
		// Reading the CPU time right after the first line lets start-up be subtracted below.
		if (run.lines.size() == 1) {
			cpu_at_first = cpu_nanos(child.pid());
		}
	}
	// This must come while `child` is in scope and its /proc entry can still be read.
	run.cpu_total_ns = cpu_nanos(child.pid());
	run.cpu_after_first_ns = run.cpu_total_ns - cpu_at_first;
	// At least 7 lines also means at least 6 gaps, so summarise never divides by zero.
	if (run.lines.size() < fewest_lines_a_minute) {
		throw std::runtime_error(subject.name + " wrote fewer than " +
		                         std::to_string(fewest_lines_a_minute) +
		                         " lines in a minute");
	}
	return run;
}

MinuteFigures summarise(const Subject &subject,
                        const std::vector<MinuteRun> &runs_of)
{
	std::vector<double> total;
	std::vector<double> per_pass;
	double sum = 0;
	Intervals intervals;
	for (const auto &run : runs_of) {
		total.push_back(run.cpu_total_ns / 1000);
		// One pass lies between two lines: 13 lines and 1200000 ns after the first give 1200 / 12
		// = 100 µs a pass.
		per_pass.push_back(run.cpu_after_first_ns / 1000 /
		                   static_cast<double>(run.lines.size() - 1));
		for (std::size_t i = 1; i < run.lines.size(); ++i) {
			const double gap =
			        micros(run.lines[i] - run.lines[i - 1]) / 1000;
			sum += gap;
			// An early line counts as much as a late one: gaps of 4999 ms and 5001 ms both deviate
			// by 1 ms.
			intervals.largest_deviation_ms =
			        std::max(intervals.largest_deviation_ms,
			                 std::abs(gap - interval_ms));
			++intervals.count;
		}
	}
	// The gaps of all copies are pooled, so a copy with more lines weighs more.
	intervals.mean_ms = sum / static_cast<double>(intervals.count);
	return {{subject.name, stats(total), std::nullopt, std::nullopt},
	        {subject.name, stats(per_pass), std::nullopt, std::nullopt},
	        intervals};
}

} // namespace

std::vector<MinuteFigures>
minute_of_running(const std::vector<Subject> &subjects)
{
	// Every slot exists before the threads start. Each thread writes only its own, so no lock is
	// needed, but neither vector may be resized meanwhile.
	std::vector<std::vector<MinuteRun>> results(
	        subjects.size(), std::vector<MinuteRun>(runs));
	std::vector<std::string> errors(subjects.size() * runs);
	std::vector<std::thread> threads;
	// Started in turns, so that none meets a busier machine than another.
	for (std::size_t r = 0; r < runs; ++r) {
		for (std::size_t s = 0; s < subjects.size(); ++s) {
			// s and r are copied because the loops change them while the thread runs.
			threads.emplace_back([&, s, r] {
				try {
					results[s][r] =
					        run_for_a_minute(subjects[s]);
				} catch (const std::exception &error) {
					// An exception leaving a thread would end the whole program, so its text is
					// kept for the caller's thread.
					errors[s * runs + r] = error.what();
				}
			});
		}
	}
	// All threads are joined before any error is thrown: destroying a joinable thread calls
	// std::terminate.
	for (auto &thread : threads) {
		thread.join();
	}
	for (const auto &error : errors) {
		if (!error.empty()) {
			throw std::runtime_error(error);
		}
	}
	std::vector<MinuteFigures> figures;
	for (std::size_t s = 0; s < subjects.size(); ++s) {
		figures.push_back(summarise(subjects[s], results[s]));
	}
	return figures;
}

Row intervals_row(const std::string &subject, const Intervals &intervals)
{
	// The columns are reused: the median column holds the mean and the max column the largest
	// deviation, each labelled in its own text.
	return {"interval between lines (" + std::to_string(intervals.count) +
	                " intervals)",
	        subject,
	        "mean " + fixed(intervals.mean_ms, 2) + " ms",
	        "",
	        "largest deviation " +
	                fixed(intervals.largest_deviation_ms, 2) + " ms",
	        ""};
}

} // namespace bench
