// Measures what a greeting costs, side by side with the usual alternatives,
// and prints the figures as a Markdown table: main, and its two passes, the
// start and the rest. measure.hpp says where each part of them lies.
#include "measure.hpp"

#include <cstdint>
#include <exception>
#include <filesystem>
#include <iostream>
#include <random>
#include <string>
#include <vector>

#include <unistd.h>

namespace bench
{
namespace
{

// The time to the first line in both environments, side by side, and what
// each start counts exactly.
void measure_first_line(const Subjects &s, std::vector<Row> &table,
                        Goals &goals)
{
	// Both texts label the table's rows and name the environment in the verdicts, so the two parts
	// of the report agree.
	const std::string path_text = "an environment of PATH alone";
	const std::string callers_text =
	        "the caller's environment (" + callers_locale() + ")";
	std::random_device device;
	// random_device gives 32 bits a draw, so two draws fill the 64-bit seed. It goes to standard
	// error, which leaves standard output to the report.
	const auto seed = (std::uint64_t{device()} << 32U) | device();
	std::mt19937_64 random(seed);
	std::cerr << "measure: time to the first line, in rounds ordered from "
	             "seed "
	          << seed << "\n";
	// Both groups go into one call, so both environments are measured in the same rounds. The
	// order within a group matters: index 0 is the numerator of every ratio, and index 1 is the
	// floor that the goal is judged on.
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
		// outcomes has an entry only for a group with a goal. Both groups have one, so index g
		// fits both lists; a group without a goal placed before another would shift them apart.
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
		// The program is counted first because each rival's ratio is the program's median over the
		// rival's own.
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
		// echo ends after its line instead of waiting, so count_start does not suit it. Only its
		// calls are counted, up to its end.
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
	// The order is that of the usage text from ARM-PROGRAM on; at() throws if an argument is
	// lacking.
	const std::string &arm_program = arm.at(0);
	const std::string &arm_floor = arm.at(1);
	const std::string &arm_root = arm.at(2);
	const std::string &arm_strip = arm.at(3);

	std::cerr << "measure: system calls per greeting\n";
	// The process ID keeps two benchmarks running at once from sharing a log. Both subjects below
	// can use the same path, as strace truncates the file when it opens it.
	const auto log = std::filesystem::temp_directory_path() /
	                 ("hello-strace-" + std::to_string(getpid()));
	for (const auto &subject : {s.hello, s.shell}) {
		const double calls = syscalls_per_greeting(subject, log);
		add_rows(table, "system calls per greeting",
		         {once(subject.name, calls)}, 0, "");
		// The shell loop is there for scale, so its count stays out of the goals. Setting this
		// value also makes verdicts() judge memory and CPU time, so those figures must be filled
		// in before it runs.
		if (subject.name == s.hello.name) {
			goals.syscalls = calls;
		}
	}
	std::filesystem::remove(log);

	std::cerr << "measure: resident memory\n";
	// With the address space laid out the same way each time: at
	// random places, libraries cost a varying number of pages.
	auto fixed_layout = [](Subject subject) {
		// setarch -R turns off address randomisation and then execs the program, which keeps the
		// process ID that the memory is read from. The subject is a copy, so the other
		// measurements keep their launchers.
		subject.command.launcher = {"setarch", "-R"};
		return subject;
	};
	// The flags follow the subjects' order. The sleeper writes nothing, so no line is awaited from
	// it.
	const auto memory =
	        compare_memory({fixed_layout(s.hello), fixed_layout(s.floor),
	                        fixed_layout(s.sleeper)},
	                       {true, true, false});
	add_rows(table, "resident memory in its first wait, without ASLR",
	         memory, 0, " KiB");
	// Indexes 0 and 1 are the program and the floor, as listed in the call above.
	goals.resident_kib = memory[0].stats.median;
	goals.floor_resident_kib = memory[1].stats.median;

	std::cerr << "measure: a minute of running\n";
	// All copies run at once, 30 of each of the 2 subjects, so the 60 runs take about a minute
	// together rather than an hour.
	const auto minutes = minute_of_running({s.hello, s.floor});
	for (const auto &subject : minutes) {
		add_rows(table, "CPU time over a minute", {subject.cpu_total},
		         0, " µs");
		add_rows(table, "CPU time per greeting after the first",
		         {subject.cpu_per_greeting}, 1, " µs");
	}
	table.push_back(intervals_row(s.hello.name, minutes[0].intervals));
	// The largest value is taken, not the median, so a single copy that used too much CPU time is
	// enough to miss the goal.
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
	// These words come before the program on the command line. -L gives the directory where qemu
	// looks for the ARM loader and libraries.
	const std::vector<std::string> qemu{"qemu-arm", "-cpu",
	                                    HELLOVELMORANE_EMULATED_CPU, "-L",
	                                    arm_root};
	// Without a goal there is no outcome to wait for, so the rounds stop at the first look that
	// has 256 rounds or finds the 30 s budget spent.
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
} // namespace bench

int main(int argc, char **argv)
{
	const std::vector<std::string> given(argv + 1, argv + argc);
	const bool first_line_alone =
	        !given.empty() && given[0] == "--first-line";
	// Dropping the flag gives the paths the same positions in both modes.
	const std::vector<std::string> args(
	        given.begin() + (first_line_alone ? 1 : 0), given.end());
	// All six paths are required even with --first-line, which uses only the first two. Wrong
	// usage returns 2, a failed measurement 1.
	if (args.size() != 6) {
		std::cerr << "usage: " << argv[0]
		          << " [--first-line] PROGRAM FLOOR ARM-PROGRAM "
		             "ARM-FLOOR ARM-ROOT ARM-STRIP\n";
		return 2;
	}
	std::vector<bench::Row> table;
	bench::Goals goals;
	try {
		const bench::Subjects subjects =
		        bench::subjects_of(args[0], args[1]);
		bench::measure_first_line(subjects, table, goals);
		if (!first_line_alone) {
			// args[2] to args[5] become arm[0] to arm[3].
			bench::measure_the_rest(subjects,
			                        {args.begin() + 2, args.end()},
			                        table, goals);
		}
	} catch (const std::exception &error) {
		std::cerr << "measure: " << error.what() << "\n";
		return 1;
	}
	// Printing waits until all is measured, so a failure leaves no partial table on standard
	// output. A missed goal shows in the verdicts but not in the exit status, which is still 0.
	bench::print_table(table);
	bench::print_verdicts(bench::verdicts(goals));
	return 0;
}
