// What the benchmark's files share: the tuning, the subjects, the figures and
// the table's rows, and the declarations of each file's part, in the order
// that measure.cpp runs them.
#pragma once

#include "child.hpp"
#include "statistics.hpp"

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <optional>
#include <random>
#include <string>
#include <vector>

#include <sys/types.h>

namespace bench
{

using namespace std::chrono_literals;
using hello::Child;
using hello::Clock;
using hello::Command;
using hello::Spawn;

// The tuning.

// How often each subject's resident memory is read, and how many copies of it
// run their minute side by side.
inline constexpr std::size_t runs = 30;
// The time to the first line is compared in rounds, each of which starts
// every subject once in an order of its own. The rounds are looked at after
// 8, 16, 32 and so on, doubling; at each look, a goal's ratio gets its
// interval, and the rounds stop once every goal's interval lies wholly on one
// side of its goal and the rows for scale have had their rounds, or at the
// most.
inline constexpr std::size_t first_look_rounds = 8;
// The medians of the rows for scale are steady to a per cent or two by then.
inline constexpr std::size_t fewest_first_line_rounds = 256;
// Unless the rounds have taken this long already: a subject that slow is far
// from the floor, and its verdict is in at the first look that tells.
inline constexpr auto first_line_budget = 30s;
// About a minute and a half of rounds on an idle machine, three or four on a
// loaded one; a goal whose interval still straddles it cannot be told.
inline constexpr std::size_t most_first_line_rounds = 8192;
// Starts counted exactly: each varies by a few page faults with where the
// libraries land.
inline constexpr std::size_t counted_starts = 15;
// The line every five seconds that the program promises, in milliseconds.
inline constexpr double interval_ms = 5000;
// How long a minute of running lasts: a minute, and the line at its end.
inline constexpr auto minute = 61s;
// A minute brings thirteen lines; a subject that writes fewer than this many
// has stalled.
inline constexpr std::size_t fewest_lines_a_minute = 7;
// The calls are counted from the second greeting to the third, clear of what
// the first one's start-up calls.
inline constexpr std::size_t traced_greetings = 3;

// The subjects (subjects.cpp).

inline const char *const greeting = "Hello, Velmorane";
inline const char *const shell_loop =
        "while :; do echo \"Hello, Velmorane\"; sleep 5; done";

// An environment of PATH alone, which every command gets unless a
// subject names another; none is the caller's own, which the process helper
// passes on as a user's shell would.
using Environment = std::optional<std::vector<std::string>>;
inline const Environment path_alone =
        std::vector<std::string>{"PATH=/usr/bin:/bin"};

// A Spawn with `args` and `environment`.
Spawn plain(std::vector<std::string> args = {},
            Environment environment = path_alone);

// A program measured, as the table names it, and how it is started.
struct Subject {
	std::string name;
	Command command;
	std::vector<std::string> args;
	Environment environment = path_alone;
};

// The subjects, the program and the C floor first, and those for scale.
struct Subjects {
	Subject hello;
	Subject floor;
	Subject static_floor;
	Subject echo;
	Subject shell;
	Subject sleeper;
};

// The subjects of a run that measures `program`, with the floor at `floor`
// and the floor linked statically beside it.
Subjects subjects_of(const std::string &program, const std::string &floor);
// In the caller's environment, as from a user's shell.
Subject in_callers(Subject subject);
// The locale variables of the caller's environment, for the table.
std::string callers_locale();

// The figures, and the table's rows (report.cpp).

inline double micros(Clock::duration d)
{
	return std::chrono::duration<double, std::micro>(d).count();
}

// What one subject measured, and for a rival of HelloVelmorane's the median
// of HelloVelmorane's figures over its own, with its interval where it was
// measured side by side.
struct Figure {
	std::string subject;
	Stats stats;
	std::optional<double> ratio;
	std::optional<Interval> interval;
};

// A figure measured once: its median, min and max are the one value.
Figure once(const std::string &subject, double value);
// A rival's figure, with HelloVelmorane's median over its own.
Figure rival(Figure figure, const Figure &program);

// One row of the table.
struct Row {
	std::string figure;
	std::string subject;
	std::string median;
	std::string min;
	std::string max;
	std::string ratio; // HelloVelmorane's figure over this one's
};

// A value with `decimals` digits after the point.
std::string fixed(double value, int decimals);
// An interval as the table and the verdicts give it.
std::string interval_text(const std::optional<Interval> &interval);
// A row for each of the figures, in `unit` with `decimals` digits.
void add_rows(std::vector<Row> &table, const std::string &figure,
              const std::vector<Figure> &figures, int decimals,
              const std::string &unit);

// The time to the first line, in rounds (first_line.cpp).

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

// Runs every subject of every group once a round, in an order drawn afresh
// each round, so that none always follows another. HelloVelmorane and the
// floor of a group start one right after the other, in either order, so
// that the ratio of the pair meets the same load on the machine, and each
// comes first half the time. Looks at the rounds as `first_look_rounds`
// says.
FirstLines compare_first_line(const std::vector<Group> &groups,
                              std::mt19937_64 &random);

// What is counted exactly (counts.cpp).

// What a start costs that can be counted exactly, to the first line: the
// page faults and the address space once it waits after its first line, read
// from /proc, over several starts; and the system calls from its exec to its
// first wait, traced once.
struct StartCounts {
	Figure faults;
	Figure mapped_kib;
	Figure calls;
};

StartCounts count_start(const Subject &subject);
// The system calls from the exec to the first wait, or to the end of a
// subject that writes its line and ends.
double calls_to_first_wait(const Subject &subject);
// System calls from just after one greeting to the end of the next, counted
// by strace over the process and all its children.
double syscalls_per_greeting(const Subject &subject,
                             const std::filesystem::path &log);
// The resident memory of each subject in its first wait, in KiB, and the
// ratios of the first subject's to each other's.
std::vector<Figure> compare_memory(const std::vector<Subject> &subjects,
                                   const std::vector<bool> &greets);
// The size of `binary` once `strip` has stripped a copy of it, in bytes.
std::uintmax_t stripped_size(const std::string &binary,
                             const std::string &strip);

// A minute of running (minute.cpp).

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

// Runs `runs` copies of each subject side by side for a minute, each watched
// by a thread of its own; returns each subject's figures.
std::vector<MinuteFigures>
minute_of_running(const std::vector<Subject> &subjects);
// The row of the intervals between a subject's lines.
Row intervals_row(const std::string &subject, const Intervals &intervals);

// The goals and their verdicts (goals.cpp).

// The goals, every one against the C floor: /bin/echo, /bin/sleep, the shell
// loop and the static floor are there for scale.
//
// Started as fast as the floor, within 2 %.
inline constexpr double most_first_line_vs_floor = 1.02;
// One write of the whole line and one wait.
inline constexpr double syscalls_per_greeting_goal = 2;
// A wait that polled would spend milliseconds on every pass; the write itself
// takes microseconds.
inline constexpr double most_cpu_per_greeting_us = 1000;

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

// The verdict of each goal that `goals` has the figures of.
std::vector<Verdict> verdicts(const Goals &goals);

// The report on standard output (report.cpp): the table, then the verdicts.
void print_table(const std::vector<Row> &table);
void print_verdicts(const std::vector<Verdict> &verdicts);

} // namespace bench
