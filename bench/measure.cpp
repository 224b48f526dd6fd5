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
#include <optional>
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
// Starting a process takes under a millisecond, with a jitter of a few per
// cent: more rounds make the ratio of the medians steady.
constexpr std::size_t first_line_runs = 200;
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

// The median of a[r] / b[r] over the rounds r measured side by side.
double median_ratio(const std::vector<double> &a, const std::vector<double> &b)
{
	std::vector<double> ratios;
	for (std::size_t r = 0; r < a.size() && r < b.size(); ++r) {
		ratios.push_back(a[r] / b[r]);
	}
	return stats(ratios).median;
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
// of HelloVelmorane's figures over its own.
struct Figure {
	std::string subject;
	Stats stats;
	std::optional<double> ratio;
};

Row row_of(const std::string &figure, const Figure &measured, int decimals,
           const std::string &unit)
{
	const Stats &s = measured.stats;
	return {figure,
	        measured.subject,
	        fixed(s.median, decimals) + unit,
	        fixed(s.min, decimals) + unit,
	        fixed(s.max, decimals) + unit,
	        measured.ratio ? fixed(*measured.ratio, 3) : ""};
}

// A figure measured once: its median, min and max are the one value.
Figure once(const std::string &subject, double value)
{
	return {subject, {value, value, value}, std::nullopt};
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

// Subjects measured together: the first is HelloVelmorane, the others its
// rivals in the same setting.
struct Group {
	std::string figure;
	std::vector<Subject> subjects;
};

// Runs every subject of every group `first_line_runs` times, interleaved,
// starting with a different one each round, so that all are measured side
// by side. Returns, for each group, the time to the first line of each of
// its subjects, in microseconds, and for each rival the median of the
// pairwise ratios to the group's HelloVelmorane.
std::vector<std::vector<Figure>>
compare_first_line(const std::vector<Group> &groups)
{
	std::vector<const Subject *> all;
	for (const auto &group : groups) {
		for (const auto &subject : group.subjects) {
			all.push_back(&subject);
			first_line_micros(subject); // warm the page cache
		}
	}
	std::vector<std::vector<double>> times(all.size());
	for (std::size_t round = 0; round < first_line_runs; ++round) {
		for (std::size_t k = 0; k < all.size(); ++k) {
			const auto i = (k + round) % all.size();
			times[i].push_back(first_line_micros(*all[i]));
		}
	}
	std::vector<std::vector<Figure>> figures;
	std::size_t first = 0;
	for (const auto &group : groups) {
		figures.emplace_back();
		for (std::size_t i = 0; i < group.subjects.size(); ++i) {
			std::optional<double> ratio;
			if (i > 0) {
				ratio = median_ratio(times[first],
				                     times[first + i]);
			}
			figures.back().push_back({group.subjects[i].name,
			                          stats(times[first + i]),
			                          ratio});
		}
		first += group.subjects.size();
	}
	return figures;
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
		figures.push_back({subjects[i].name, stats(kib[i]), ratio});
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
	return {{subject.name, stats(total), std::nullopt},
	        {subject.name, stats(per_pass), std::nullopt},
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
// Started as fast as the floor, within the 2 % that the ratio of the medians
// still wanders over its rounds.
constexpr double most_first_line_vs_floor = 1.02;
// One write of the whole line and one wait.
constexpr double syscalls_per_greeting_goal = 2;
// A wait that polled would spend milliseconds on every pass; the write itself
// takes microseconds.
constexpr double most_cpu_per_greeting_us = 1000;

// The figures that the goals speak of.
struct Goals {
	double first_line_vs_floor = 0;
	double first_line_vs_floor_callers = 0;
	std::string callers_locale;
	double syscalls = 0;
	double resident_kib = 0;
	double floor_resident_kib = 0;
	double cpu_per_greeting_us = 0;
};

// Whether a goal holds, and the figure that tells.
struct Verdict {
	bool holds = false;
	std::string goal;
	std::string figure;
};

std::vector<Verdict> verdicts(const Goals &goals)
{
	const std::string first_line = "the first line at most " +
	                               fixed(most_first_line_vs_floor, 2) +
	                               " times the floor's, in ";
	return {{goals.first_line_vs_floor <= most_first_line_vs_floor,
	         first_line + "an environment of PATH alone",
	         fixed(goals.first_line_vs_floor, 3) + " times"},
	        {goals.first_line_vs_floor_callers <= most_first_line_vs_floor,
	         first_line + "the caller's environment (" +
	                 goals.callers_locale + ")",
	         fixed(goals.first_line_vs_floor_callers, 3) + " times"},
	        {goals.syscalls == syscalls_per_greeting_goal,
	         fixed(syscalls_per_greeting_goal, 0) +
	                 " system calls per greeting",
	         fixed(goals.syscalls, 0)},
	        {goals.resident_kib == goals.floor_resident_kib,
	         "resident memory equal to the floor's",
	         fixed(goals.resident_kib, 0) + " KiB against " +
	                 fixed(goals.floor_resident_kib, 0) + " KiB"},
	        {goals.cpu_per_greeting_us < most_cpu_per_greeting_us,
	         "no CPU time between lines",
	         "at most " + fixed(goals.cpu_per_greeting_us, 1) +
	                 " µs a pass, the write itself"}};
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

void print_verdicts(const std::vector<Verdict> &verdicts)
{
	std::cout << "\nGoals:\n\n";
	for (const auto &verdict : verdicts) {
		std::cout << "- " << (verdict.holds ? "holds" : "**misses**")
		          << ": " << verdict.goal << " (" << verdict.figure
		          << ")\n";
	}
}

} // namespace

int main(int argc, char **argv)
{
	if (argc != 7) {
		std::cerr << "usage: " << argv[0]
		          << " PROGRAM FLOOR ARM-PROGRAM ARM-FLOOR ARM-ROOT "
		             "ARM-STRIP\n";
		return 2;
	}
	const std::string program = argv[1];
	const std::string floor = argv[2];
	const std::string arm_program = argv[3];
	const std::string arm_floor = argv[4];
	const std::string arm_root = argv[5];
	const std::string arm_strip = argv[6];

	std::vector<Row> table;
	Goals goals;
	auto add_rows = [&table](const std::string &figure,
	                         const std::vector<Figure> &figures,
	                         int decimals, const std::string &unit) {
		for (const auto &measured : figures) {
			table.push_back(
			        row_of(figure, measured, decimals, unit));
		}
	};
	try {
		const Subject hello{"HelloVelmorane", {{}, program}, {}};
		const Subject c_floor{"C floor", {{}, floor}, {}};
		const Subject static_floor{"C floor, linked statically",
		                           {{}, floor + "-static"},
		                           {}};
		const Subject echo{"/bin/echo", {{}, "/bin/echo"}, {greeting}};
		const Subject shell{
		        "shell loop", {{}, "/bin/sh"}, {"-c", shell_loop}};
		const Subject sleeper{"/bin/sleep", {{}, "/bin/sleep"}, {"60"}};

		// In the caller's environment, as from a user's shell: echo
		// loads the locale that it names; HelloVelmorane and the floor
		// read none.
		goals.callers_locale = callers_locale();
		auto in_callers = [](Subject subject) {
			subject.environment = std::nullopt;
			return subject;
		};
		std::cerr << "measure: time to the first line\n";
		const std::vector<Group> first_line_groups{
		        {"time to the first line, environment of PATH alone",
		         {hello, c_floor, echo, shell, static_floor}},
		        {"time to the first line, the caller's environment (" +
		                 goals.callers_locale + ")",
		         {in_callers(hello), in_callers(c_floor),
		          in_callers(echo), in_callers(shell)}}};
		const auto first_lines = compare_first_line(first_line_groups);
		for (std::size_t g = 0; g < first_line_groups.size(); ++g) {
			add_rows(first_line_groups[g].figure, first_lines[g], 0,
			         " µs");
		}
		goals.first_line_vs_floor = *first_lines[0][1].ratio;
		goals.first_line_vs_floor_callers = *first_lines[1][1].ratio;

		std::cerr << "measure: system calls per greeting\n";
		const auto log = std::filesystem::temp_directory_path() /
		                 ("hello-strace-" + std::to_string(getpid()));
		for (const auto &subject : {hello, shell}) {
			const double calls =
			        syscalls_per_greeting(subject, log);
			add_rows("system calls per greeting",
			         {once(subject.name, calls)}, 0, "");
			if (subject.name == hello.name) {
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
		const auto memory = compare_memory({fixed_layout(hello),
		                                    fixed_layout(c_floor),
		                                    fixed_layout(sleeper)},
		                                   {true, true, false});
		add_rows("resident memory in its first wait, without ASLR",
		         memory, 0, " KiB");
		goals.resident_kib = memory[0].stats.median;
		goals.floor_resident_kib = memory[1].stats.median;

		std::cerr << "measure: a minute of running\n";
		const auto minutes = minute_of_running({hello, c_floor});
		for (const auto &subject : minutes) {
			add_rows("CPU time over a minute", {subject.cpu_total},
			         0, " µs");
			add_rows("CPU time per greeting after the first",
			         {subject.cpu_per_greeting}, 1, " µs");
		}
		table.push_back(
		        intervals_row(hello.name, minutes[0].intervals));
		goals.cpu_per_greeting_us =
		        minutes[0].cpu_per_greeting.stats.max;

		std::cerr << "measure: the ARM build\n";
		const auto built = static_cast<double>(
		        std::filesystem::file_size(arm_program));
		const auto stripped = static_cast<double>(
		        stripped_size(arm_program, arm_strip));
		add_rows("ARM binary size as built",
		         {once("HelloVelmorane", built)}, 0, " B");
		add_rows("ARM binary size stripped",
		         {once("HelloVelmorane", stripped)}, 0, " B");
		const std::vector<std::string> qemu{"qemu-arm", "-cpu",
		                                    HELLOVELMORANE_EMULATED_CPU,
		                                    "-L", arm_root};
		const Group arm{
		        "time to the first line under qemu-arm",
		        {{"HelloVelmorane (ARM)", {qemu, arm_program}, {}},
		         {"C floor (ARM)", {qemu, arm_floor}, {}}}};
		add_rows(arm.figure, compare_first_line({arm})[0], 0, " µs");
	} catch (const std::exception &error) {
		std::cerr << "measure: " << error.what() << "\n";
		return 1;
	}
	print_table(table);
	print_verdicts(verdicts(goals));
	return 0;
}
