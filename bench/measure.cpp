// Measures what a greeting costs, side by side with the usual alternatives,
// and prints the figures as a Markdown table.
#include "child.hpp"

#include <algorithm>
#include <chrono>
#include <cmath>
#include <csignal>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <iostream>
#include <iterator>
#include <optional>
#include <random>
#include <set>
#include <sstream>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include <unistd.h>

namespace
{

using namespace std::chrono_literals;
using hello::Child;
using hello::Clock;
using hello::Command;
using hello::Spawn;

constexpr std::size_t runs = 30;
// The time to the first line is compared in rounds, each of which starts
// every subject once in an order of its own. The rounds are looked at after
// 8, 16, 32 and so on, doubling; at each look, a goal's ratio gets its
// interval, and the rounds stop once every goal's interval lies wholly on one
// side of its goal and the rows for scale have had their rounds, or at the
// most.
constexpr std::size_t first_look_rounds = 8;
// The medians of the rows for scale are steady to a per cent or two by then.
constexpr std::size_t fewest_first_line_rounds = 256;
// Unless the rounds have taken this long already: a subject that slow is far
// from the floor, and its verdict is in at the first look that tells.
constexpr auto first_line_budget = 30s;
// About a minute and a half of rounds on an idle machine, three or four on a
// loaded one; a goal whose interval still straddles it cannot be told.
constexpr std::size_t most_first_line_rounds = 8192;
// The chance that the interval at one look leaves out the true median ratio:
// with eleven looks at most, a firm verdict is wrong with a chance under 6 %.
constexpr double interval_miss_chance = 0.01;
// Starts counted exactly: each varies by a few page faults with where the
// libraries land.
constexpr std::size_t counted_starts = 15;
// The line every five seconds that the program promises, in milliseconds.
constexpr double interval_ms = 5000;
// How long a minute of running lasts: a minute, and the line at its end.
constexpr auto minute = 61s;
// A minute brings thirteen lines; a subject that writes fewer than this many
// has stalled.
constexpr std::size_t fewest_lines_a_minute = 7;
// The calls are counted from the second greeting to the third, clear of what
// the first one's start-up calls.
constexpr std::size_t traced_greetings = 3;
const char *const greeting = "Hello, Velmorane";
const char *const shell_loop =
        "while :; do echo \"Hello, Velmorane\"; sleep 5; done";

// An environment of PATH alone, which every command gets unless a
// subject names another; none is the caller's own, which the process helper
// passes on as a user's shell would.
using Environment = std::optional<std::vector<std::string>>;
const Environment path_alone = std::vector<std::string>{"PATH=/usr/bin:/bin"};

Spawn plain(std::vector<std::string> args = {},
            Environment environment = path_alone)
{
	Spawn spawn;
	spawn.args = std::move(args);
	spawn.environment = std::move(environment);
	return spawn;
}

struct Subject {
	std::string name;
	Command command;
	std::vector<std::string> args;
	Environment environment = path_alone;
};

// The locale variables of the caller's environment, for the table.
std::string callers_locale()
{
	std::string names;
	for (char **e = environ; *e != nullptr; ++e) {
		const std::string variable = *e;
		if (variable.rfind("LANG=", 0) == 0 ||
		    variable.rfind("LC_", 0) == 0) {
			names += (names.empty() ? "" : " ") + variable;
		}
	}
	return names.empty() ? "no locale" : names;
}

struct Stats {
	double median = 0;
	double min = 0;
	double max = 0;
};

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

// The ratios a[r] / b[r] over the rounds r measured side by side.
std::vector<double> ratios(const std::vector<double> &a,
                           const std::vector<double> &b)
{
	std::vector<double> result;
	for (std::size_t r = 0; r < a.size() && r < b.size(); ++r) {
		result.push_back(a[r] / b[r]);
	}
	return result;
}

// The median of a[r] / b[r] over the rounds r measured side by side.
double median_ratio(const std::vector<double> &a, const std::vector<double> &b)
{
	return stats(ratios(a, b)).median;
}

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
std::optional<Interval> median_interval(std::vector<double> values)
{
	std::sort(values.begin(), values.end());
	const auto n = static_cast<double>(values.size());
	std::optional<std::size_t> k;
	double at_most = 0; // P(B <= j)
	for (std::size_t j = 0; 2 * j + 1 < values.size(); ++j) {
		const auto x = static_cast<double>(j);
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

// How a goal stands against its figure's interval.
enum class Outcome { holds, misses, cannot_tell };

// For a goal of at most `most`: holds if the whole interval is within it,
// misses if the whole interval is beyond it.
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

double micros(Clock::duration d)
{
	return std::chrono::duration<double, std::micro>(d).count();
}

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

// One row of the table.
struct Row {
	std::string figure;
	std::string subject;
	std::string median;
	std::string min;
	std::string max;
	std::string ratio; // HelloVelmorane's figure over this one's
};

// What one subject measured, and for a rival of HelloVelmorane's the median
// of HelloVelmorane's figures over its own, with its interval where it was
// measured side by side.
struct Figure {
	std::string subject;
	Stats stats;
	std::optional<double> ratio;
	std::optional<Interval> interval;
};

Row row_of(const std::string &figure, const Figure &measured, int decimals,
           const std::string &unit)
{
	const Stats &s = measured.stats;
	std::string ratio = measured.ratio ? fixed(*measured.ratio, 3) : "";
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

// A figure measured once: its median, min and max are the one value.
Figure once(const std::string &subject, double value)
{
	return {subject, {value, value, value}, std::nullopt, std::nullopt};
}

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

// Subjects measured together: the first is HelloVelmorane, the second the
// floor, the others its rivals in the same setting. A group with a goal has
// HelloVelmorane's first line at most `most` times the floor's.
struct Group {
	std::string figure;
	std::vector<Subject> subjects;
	std::optional<double> most;
};

// For each group, the time to the first line of each of its subjects, in
// microseconds, with each rival's median ratio and its interval; the
// verdict of each group with a goal; and the rounds it took.
struct FirstLines {
	std::vector<std::vector<Figure>> figures;
	std::vector<Outcome> outcomes;
	std::size_t rounds = 0;
};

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

// Runs every subject of every group once a round, in an order drawn afresh
// each round, so that none always follows another. HelloVelmorane and the
// floor of a group start one right after the other, in either order, so
// that the ratio of the pair meets the same load on the machine, and each
// comes first half the time. Looks at the rounds as `first_look_rounds`
// says.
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

// What a start costs that can be counted exactly, to the first line: the
// page faults and the address space once it waits after its first line, read
// from /proc, over several starts; and the system calls from its exec to its
// first wait, traced once.
struct StartCounts {
	Figure faults;
	Figure mapped_kib;
	Figure calls;
};

// The system calls from the exec to the first wait, or to the end of a
// subject that writes its line and ends.
double calls_to_first_wait(const Subject &subject)
{
	Spawn spawn = plain(subject.args, subject.environment);
	spawn.traced = true;
	Child child(subject.command, spawn);
	return static_cast<double>(child.trace(1, 30s).size());
}

StartCounts count_start(const Subject &subject)
{
	std::vector<double> faults;
	std::vector<double> mapped;
	for (std::size_t s = 0; s < counted_starts; ++s) {
		Child child(subject.command,
		            plain(subject.args, subject.environment));
		if (!child.next_line(30s) || !child.await_sleeping(10s)) {
			throw std::runtime_error(subject.name +
			                         " did not greet and wait");
		}
		const auto stat = hello::stat_of(child.pid());
		if (!stat) {
			throw std::runtime_error("cannot read /proc/PID/stat");
		}
		faults.push_back(static_cast<double>(stat->minor_faults +
		                                     stat->major_faults));
		mapped.push_back(static_cast<double>(stat->address_space) /
		                 1024);
	}
	return {{subject.name, stats(faults), std::nullopt, std::nullopt},
	        {subject.name, stats(mapped), std::nullopt, std::nullopt},
	        once(subject.name, calls_to_first_wait(subject))};
}

double resident_kib(pid_t pid)
{
	std::istringstream status(hello::read_proc(pid, "status"));
	std::string key;
	while (status >> key) {
		if (key == "VmRSS:") {
			double kib = 0;
			status >> kib;
			return kib;
		}
		status.ignore(1 << 20, '\n');
	}
	throw std::runtime_error("no VmRSS in /proc/PID/status");
}

// Nanoseconds the process has spent on a processor.
double cpu_nanos(pid_t pid)
{
	std::istringstream schedstat(hello::read_proc(pid, "schedstat"));
	double ns = -1;
	schedstat >> ns;
	if (ns < 0) {
		throw std::runtime_error("cannot read /proc/PID/schedstat: "
		                         "the kernel needs CONFIG_SCHED_INFO");
	}
	return ns;
}

// The resident memory of each subject in its first wait, in KiB, and the
// ratios of the first subject's to each other's.
std::vector<Figure> compare_memory(const std::vector<Subject> &subjects,
                                   const std::vector<bool> &greets)
{
	std::vector<std::vector<double>> kib(subjects.size());
	for (std::size_t round = 0; round < runs; ++round) {
		for (std::size_t i = 0; i < subjects.size(); ++i) {
			Spawn spawn = plain(subjects[i].args);
			Child child(subjects[i].command, spawn);
			if (greets[i] && !child.next_line(30s)) {
				throw std::runtime_error(subjects[i].name +
				                         " wrote no greeting");
			}
			if (!child.await_sleeping(10s)) {
				throw std::runtime_error(
				        subjects[i].name +
				        " never went to sleep");
			}
			kib[i].push_back(resident_kib(child.pid()));
		}
	}
	std::vector<Figure> figures;
	for (std::size_t i = 0; i < subjects.size(); ++i) {
		std::optional<double> ratio;
		if (i > 0) {
			ratio = median_ratio(kib[0], kib[i]);
		}
		figures.push_back(
		        {subjects[i].name, stats(kib[i]), ratio, std::nullopt});
	}
	return figures;
}

// System calls from just after one greeting to the end of the next, counted
// by strace over the process and all its children.
double syscalls_per_greeting(const Subject &subject,
                             const std::filesystem::path &log)
{
	Command traced = subject.command;
	traced.launcher.insert(traced.launcher.begin(),
	                       {"strace", "-f", "-qq", "-o", log.string()});
	{
		Child child(traced, plain(subject.args));
		for (std::size_t line = 0; line < traced_greetings; ++line) {
			if (!child.next_line(30s)) {
				throw std::runtime_error(
				        subject.name +
				        " wrote no greeting under strace");
			}
		}
		// strace ends once every process it traces has ended.
		std::set<pid_t> pids;
		std::istringstream lines(hello::read_file(log.string()));
		pid_t pid = 0;
		std::string rest;
		while (lines >> pid && std::getline(lines, rest)) {
			pids.insert(pid);
		}
		for (const pid_t p : pids) {
			kill(p, SIGKILL);
		}
		child.wait(10s);
	}

	std::vector<std::string> calls;
	std::istringstream lines(hello::read_file(log.string()));
	std::string line;
	const std::string write = std::string("write(1, \"") + greeting;
	std::vector<std::size_t> greetings;
	while (std::getline(lines, line)) {
		// Each line starts with the process ID and its padding.
		const auto body = line.find_first_not_of("0123456789 ");
		if (body == std::string::npos) {
			continue;
		}
		const auto call = line.substr(body);
		if (call.rfind("---", 0) == 0 || call.rfind("+++", 0) == 0 ||
		    call.rfind("<...", 0) == 0) {
			continue; // a signal, an exit, or the end of a call
			          // counted
		}
		if (call.rfind(write, 0) == 0) {
			greetings.push_back(calls.size());
		}
		calls.push_back(call);
	}
	if (greetings.size() < traced_greetings) {
		throw std::runtime_error("strace saw fewer than " +
		                         std::to_string(traced_greetings) +
		                         " greetings from " + subject.name);
	}
	return static_cast<double>(greetings[traced_greetings - 1] -
	                           greetings[traced_greetings - 2]);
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
	const auto end = child.started() + minute;
	double cpu_at_first = 0;
	while (Clock::now() < end) {
		const auto line = child.next_line(end - Clock::now());
		if (!line) {
			break;
		}
		run.lines.push_back(line->at);
		if (run.lines.size() == 1) {
			cpu_at_first = cpu_nanos(child.pid());
		}
	}
	run.cpu_total_ns = cpu_nanos(child.pid());
	run.cpu_after_first_ns = run.cpu_total_ns - cpu_at_first;
	if (run.lines.size() < fewest_lines_a_minute) {
		throw std::runtime_error(subject.name + " wrote fewer than " +
		                         std::to_string(fewest_lines_a_minute) +
		                         " lines in a minute");
	}
	return run;
}

// How far the intervals between two lines are from five seconds.
struct Intervals {
	std::size_t count = 0;
	double mean_ms = 0;
	double largest_deviation_ms = 0;
};

// What a subject's minutes of running cost, in microseconds, and how its
// lines kept time.
struct MinuteFigures {
	Figure cpu_total;
	Figure cpu_per_greeting; // after the first
	Intervals intervals;
};

MinuteFigures summarise(const Subject &subject,
                        const std::vector<MinuteRun> &runs_of)
{
	std::vector<double> total;
	std::vector<double> per_pass;
	double sum = 0;
	Intervals intervals;
	for (const auto &run : runs_of) {
		total.push_back(run.cpu_total_ns / 1000);
		per_pass.push_back(run.cpu_after_first_ns / 1000 /
		                   static_cast<double>(run.lines.size() - 1));
		for (std::size_t i = 1; i < run.lines.size(); ++i) {
			const double gap =
			        micros(run.lines[i] - run.lines[i - 1]) / 1000;
			sum += gap;
			intervals.largest_deviation_ms =
			        std::max(intervals.largest_deviation_ms,
			                 std::abs(gap - interval_ms));
			++intervals.count;
		}
	}
	intervals.mean_ms = sum / static_cast<double>(intervals.count);
	return {{subject.name, stats(total), std::nullopt, std::nullopt},
	        {subject.name, stats(per_pass), std::nullopt, std::nullopt},
	        intervals};
}

// Runs `runs` copies of each subject side by side for a minute, each watched
// by a thread of its own; returns each subject's figures.
std::vector<MinuteFigures>
minute_of_running(const std::vector<Subject> &subjects)
{
	std::vector<std::vector<MinuteRun>> results(
	        subjects.size(), std::vector<MinuteRun>(runs));
	std::vector<std::string> errors(subjects.size() * runs);
	std::vector<std::thread> threads;
	// Started in turns, so that none meets a busier machine than another.
	for (std::size_t r = 0; r < runs; ++r) {
		for (std::size_t s = 0; s < subjects.size(); ++s) {
			threads.emplace_back([&, s, r] {
				try {
					results[s][r] =
					        run_for_a_minute(subjects[s]);
				} catch (const std::exception &error) {
					errors[s * runs + r] = error.what();
				}
			});
		}
	}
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
	return {"interval between lines (" + std::to_string(intervals.count) +
	                " intervals)",
	        subject,
	        "mean " + fixed(intervals.mean_ms, 2) + " ms",
	        "",
	        "largest deviation " +
	                fixed(intervals.largest_deviation_ms, 2) + " ms",
	        ""};
}

std::uintmax_t stripped_size(const std::string &binary,
                             const std::string &strip)
{
	const auto copy = std::filesystem::temp_directory_path() /
	                  ("hello-stripped-" + std::to_string(getpid()));
	Spawn spawn;
	spawn.args = {"-o", copy.string(), binary};
	spawn.output = hello::Stdio::null_device();
	Child child(Command{{}, strip}, spawn);
	if (!(child.wait(30s) == hello::Termination::exited(0))) {
		throw std::runtime_error(strip + " failed on " + binary);
	}
	const auto size = std::filesystem::file_size(copy);
	std::filesystem::remove(copy);
	return size;
}

// The goals, every one against the C floor: /bin/echo, /bin/sleep, the shell
// loop and the static floor are there for scale.
//
// Started as fast as the floor, within 2 %.
constexpr double most_first_line_vs_floor = 1.02;
// One write of the whole line and one wait.
constexpr double syscalls_per_greeting_goal = 2;
// A wait that polled would spend milliseconds on every pass; the write itself
// takes microseconds.
constexpr double most_cpu_per_greeting_us = 1000;

// A first-line goal's figure: the median ratio to the floor, its interval,
// its verdict and the rounds that told it.
struct FirstLineGoal {
	std::string environment;
	Figure floor;
	Outcome outcome = Outcome::cannot_tell;
	std::size_t rounds = 0;
};

// The figures that the goals speak of; the first-line goals alone when only
// the first line is measured.
struct Goals {
	std::vector<FirstLineGoal> first_line;
	std::optional<double> syscalls;
	double resident_kib = 0;
	double floor_resident_kib = 0;
	double cpu_per_greeting_us = 0;
};

// Whether a goal holds, and the figure that tells.
struct Verdict {
	Outcome outcome = Outcome::cannot_tell;
	std::string goal;
	std::string figure;
};

Outcome exactly(bool holds)
{
	return holds ? Outcome::holds : Outcome::misses;
}

std::vector<Verdict> verdicts(const Goals &goals)
{
	std::vector<Verdict> result;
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
	if (!goals.syscalls) {
		return result;
	}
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
	result.push_back(
	        {exactly(goals.cpu_per_greeting_us < most_cpu_per_greeting_us),
	         "no CPU time between lines",
	         "at most " + fixed(goals.cpu_per_greeting_us, 1) +
	                 " µs a pass, the write itself"});
	return result;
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

const char *outcome_text(Outcome outcome)
{
	switch (outcome) {
	case Outcome::holds:
		return "holds";
	case Outcome::misses:
		return "**misses**";
	case Outcome::cannot_tell:
		break;
	}
	return "**cannot tell at this noise**";
}

void print_verdicts(const std::vector<Verdict> &verdicts)
{
	std::cout << "\nGoals:\n\n";
	for (const auto &verdict : verdicts) {
		std::cout << "- " << outcome_text(verdict.outcome) << ": "
		          << verdict.goal << " (" << verdict.figure << ")\n";
	}
}

void add_rows(std::vector<Row> &table, const std::string &figure,
              const std::vector<Figure> &figures, int decimals,
              const std::string &unit)
{
	for (const auto &measured : figures) {
		table.push_back(row_of(figure, measured, decimals, unit));
	}
}

// A rival's figure, with HelloVelmorane's median over its own.
Figure rival(Figure figure, const Figure &program)
{
	figure.ratio = program.stats.median / figure.stats.median;
	return figure;
}

struct Subjects {
	Subject hello;
	Subject floor;
	Subject static_floor;
	Subject echo;
	Subject shell;
	Subject sleeper;
};

// In the caller's environment, as from a user's shell.
Subject in_callers(Subject subject)
{
	subject.environment = std::nullopt;
	return subject;
}

// The time to the first line in both environments, side by side, and what
// each start counts exactly.
void measure_first_line(const Subjects &s, std::vector<Row> &table,
                        Goals &goals)
{
	const std::string path_text = "an environment of PATH alone";
	const std::string callers_text =
	        "the caller's environment (" + callers_locale() + ")";
	std::random_device device;
	const auto seed = (std::uint64_t{device()} << 32U) | device();
	std::mt19937_64 random(seed);
	std::cerr << "measure: time to the first line, in rounds ordered from "
	             "seed "
	          << seed << "\n";
	const std::vector<Group> groups{
	        {"time to the first line, " + path_text,
	         {s.hello, s.floor, s.echo, s.shell, s.static_floor},
	         most_first_line_vs_floor},
	        {"time to the first line, " + callers_text,
	         {in_callers(s.hello), in_callers(s.floor), in_callers(s.echo),
	          in_callers(s.shell)},
	         most_first_line_vs_floor}};
	const auto lines = compare_first_line(groups, random);
	for (std::size_t g = 0; g < groups.size(); ++g) {
		add_rows(table,
		         groups[g].figure + ", " +
		                 std::to_string(lines.rounds) + " rounds",
		         lines.figures[g], 0, " µs");
		goals.first_line.push_back({g == 0 ? path_text : callers_text,
		                            lines.figures[g].at(1),
		                            lines.outcomes.at(g),
		                            lines.rounds});
	}

	std::cerr << "measure: what a start counts exactly\n";
	for (const bool callers : {false, true}) {
		const auto &environment = callers ? callers_text : path_text;
		auto in = [callers](const Subject &subject) {
			return callers ? in_callers(subject) : subject;
		};
		const auto program = count_start(in(s.hello));
		const auto floor = count_start(in(s.floor));
		add_rows(table, "page faults to the first line, " + environment,
		         {program.faults, rival(floor.faults, program.faults)},
		         0, "");
		add_rows(table,
		         "address space at the first line, " + environment,
		         {program.mapped_kib,
		          rival(floor.mapped_kib, program.mapped_kib)},
		         0, " KiB");
		add_rows(table,
		         "system calls from the exec to the first wait or the "
		         "end, " +
		                 environment,
		         {program.calls, rival(floor.calls, program.calls),
		          rival(once(s.echo.name,
		                     calls_to_first_wait(in(s.echo))),
		                program.calls)},
		         0, "");
	}
}

// The figures past the start: system calls per greeting, memory, a minute
// of running and the ARM build.
void measure_the_rest(const Subjects &s, const std::vector<std::string> &arm,
                      std::vector<Row> &table, Goals &goals)
{
	const std::string &arm_program = arm.at(0);
	const std::string &arm_floor = arm.at(1);
	const std::string &arm_root = arm.at(2);
	const std::string &arm_strip = arm.at(3);

	std::cerr << "measure: system calls per greeting\n";
	const auto log = std::filesystem::temp_directory_path() /
	                 ("hello-strace-" + std::to_string(getpid()));
	for (const auto &subject : {s.hello, s.shell}) {
		const double calls = syscalls_per_greeting(subject, log);
		add_rows(table, "system calls per greeting",
		         {once(subject.name, calls)}, 0, "");
		if (subject.name == s.hello.name) {
			goals.syscalls = calls;
		}
	}
	std::filesystem::remove(log);

	std::cerr << "measure: resident memory\n";
	// With the address space laid out the same way each time: at
	// random places, libraries cost a varying number of pages.
	auto fixed_layout = [](Subject subject) {
		subject.command.launcher = {"setarch", "-R"};
		return subject;
	};
	const auto memory =
	        compare_memory({fixed_layout(s.hello), fixed_layout(s.floor),
	                        fixed_layout(s.sleeper)},
	                       {true, true, false});
	add_rows(table, "resident memory in its first wait, without ASLR",
	         memory, 0, " KiB");
	goals.resident_kib = memory[0].stats.median;
	goals.floor_resident_kib = memory[1].stats.median;

	std::cerr << "measure: a minute of running\n";
	const auto minutes = minute_of_running({s.hello, s.floor});
	for (const auto &subject : minutes) {
		add_rows(table, "CPU time over a minute", {subject.cpu_total},
		         0, " µs");
		add_rows(table, "CPU time per greeting after the first",
		         {subject.cpu_per_greeting}, 1, " µs");
	}
	table.push_back(intervals_row(s.hello.name, minutes[0].intervals));
	goals.cpu_per_greeting_us = minutes[0].cpu_per_greeting.stats.max;

	std::cerr << "measure: the ARM build\n";
	const auto built =
	        static_cast<double>(std::filesystem::file_size(arm_program));
	const auto stripped =
	        static_cast<double>(stripped_size(arm_program, arm_strip));
	add_rows(table, "ARM binary size as built",
	         {once("HelloVelmorane", built)}, 0, " B");
	add_rows(table, "ARM binary size stripped",
	         {once("HelloVelmorane", stripped)}, 0, " B");
	const std::vector<std::string> qemu{"qemu-arm", "-cpu",
	                                    HELLOVELMORANE_EMULATED_CPU, "-L",
	                                    arm_root};
	const Group group{"time to the first line under qemu-arm",
	                  {{"HelloVelmorane (ARM)", {qemu, arm_program}, {}},
	                   {"C floor (ARM)", {qemu, arm_floor}, {}}},
	                  std::nullopt};
	std::mt19937_64 random(std::random_device{}());
	const auto lines = compare_first_line({group}, random);
	add_rows(table,
	         group.figure + ", " + std::to_string(lines.rounds) + " rounds",
	         lines.figures[0], 0, " µs");
}

} // namespace

int main(int argc, char **argv)
{
	const std::vector<std::string> given(argv + 1, argv + argc);
	const bool first_line_alone =
	        !given.empty() && given[0] == "--first-line";
	const std::vector<std::string> args(
	        given.begin() + (first_line_alone ? 1 : 0), given.end());
	if (args.size() != 6) {
		std::cerr << "usage: " << argv[0]
		          << " [--first-line] PROGRAM FLOOR ARM-PROGRAM "
		             "ARM-FLOOR ARM-ROOT ARM-STRIP\n";
		return 2;
	}
	std::vector<Row> table;
	Goals goals;
	try {
		const Subjects subjects{
		        {"HelloVelmorane", {{}, args[0]}, {}},
		        {"C floor", {{}, args[1]}, {}},
		        {"C floor, linked statically",
		         {{}, args[1] + "-static"},
		         {}},
		        {"/bin/echo", {{}, "/bin/echo"}, {greeting}},
		        {"shell loop", {{}, "/bin/sh"}, {"-c", shell_loop}},
		        {"/bin/sleep", {{}, "/bin/sleep"}, {"60"}}};
		measure_first_line(subjects, table, goals);
		if (!first_line_alone) {
			measure_the_rest(subjects,
			                 {args.begin() + 2, args.end()}, table,
			                 goals);
		}
	} catch (const std::exception &error) {
		std::cerr << "measure: " << error.what() << "\n";
		return 1;
	}
	print_table(table);
	print_verdicts(verdicts(goals));
	return 0;
}
