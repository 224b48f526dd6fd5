// What is counted exactly: a start's page faults, address space and system
// calls, the system calls of a greeting under strace, the resident memory in
// the first wait, and the size of a stripped binary.
#include "measure.hpp"

#include <csignal>
#include <filesystem>
#include <set>
#include <sstream>
#include <stdexcept>
#include <string>
#include <vector>

#include <unistd.h>

namespace bench
{

double calls_to_first_wait(const Subject &subject)
{
	// The subject's own environment is passed on, because the loader and the locale set-up make
	// different calls under different variables.
	Spawn spawn = plain(subject.args, subject.environment);
	spawn.traced = true;
	Child child(subject.command, spawn);
	// The length of the trace is the figure itself, as a double because Figure and Stats work in
	// doubles.
	return static_cast<double>(child.trace(1, 30s).size());
}

StartCounts count_start(const Subject &subject)
{
	std::vector<double> faults;
	std::vector<double> mapped;
	for (std::size_t s = 0; s < counted_starts; ++s) {
		Child child(subject.command,
		            plain(subject.args, subject.environment));
		// The greeting is read before the sleep is awaited, so a pause during start-up is not
		// taken for the first wait. The subject must go on running after its line: /proc is read
		// next.
		if (!child.next_line(30s) || !child.await_sleeping(10s)) {
			throw std::runtime_error(subject.name +
			                         " did not greet and wait");
		}
		const auto stat = hello::stat_of(child.pid());
		if (!stat) {
			throw std::runtime_error("cannot read /proc/PID/stat");
		}
		// A minor fault needs no disk read and a major one does. Their sum does not shift when a
		// page happens to be in the page cache already.
		faults.push_back(static_cast<double>(stat->minor_faults +
		                                     stat->major_faults));
		// The stat field is in bytes, so 2097152 becomes 2048 KiB.
		mapped.push_back(static_cast<double>(stat->address_space) /
		                 1024);
	}
	// The calls come from a separate start under trace, so tracing does not touch the faults and
	// mappings above. No ratios are set here; the caller adds them with rival().
	return {{subject.name, stats(faults), std::nullopt, std::nullopt},
	        {subject.name, stats(mapped), std::nullopt, std::nullopt},
	        once(subject.name, calls_to_first_wait(subject))};
}

namespace
{

double resident_kib(pid_t pid)
{
	std::istringstream status(hello::read_proc(pid, "status"));
	std::string key;
	while (status >> key) {
		if (key == "VmRSS:") {
			// The kernel writes a line such as "VmRSS:   1234 kB". Extraction skips the padding,
			// takes 1234 and leaves the unit unread.
			double kib = 0;
			status >> kib;
			return kib;
		}
		// Dropping the rest of the line makes the next word a key again, not a value.
		status.ignore(1 << 20, '\n');
	}
	// Empty text ends up here too, as does the status of a process that has ended but is not yet
	// reaped, which has no VmRSS line.
	throw std::runtime_error("no VmRSS in /proc/PID/status");
}

} // namespace

std::vector<Figure> compare_memory(const std::vector<Subject> &subjects,
                                   const std::vector<bool> &greets)
{
	std::vector<std::vector<double>> kib(subjects.size());
	// Subjects alternate within a round, so a slow drift of the machine falls on all of them
	// alike.
	for (std::size_t round = 0; round < runs; ++round) {
		for (std::size_t i = 0; i < subjects.size(); ++i) {
			// No environment is passed, so every subject here runs with path_alone.
			Spawn spawn = plain(subjects[i].args);
			Child child(subjects[i].command, spawn);
			// `greets` needs one entry per subject, in the same order. A silent subject has false
			// there and is only awaited asleep.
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

double syscalls_per_greeting(const Subject &subject,
                             const std::filesystem::path &log)
{
	Command traced = subject.command;
	// strace goes in front of any launcher the subject already has. With -f and -o, each log line
	// begins with the ID of the process that made the call.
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
		// The number is taken first and getline eats the rest, so each pass starts on a new line.
		while (lines >> pid && std::getline(lines, rest)) {
			pids.insert(pid);
		}
		for (const pid_t p : pids) {
			// The traced processes are killed, not strace, which then finishes its log and ends by
			// itself.
			kill(p, SIGKILL);
		}
		// The log is parsed only after this wait, once strace has written its last line.
		child.wait(10s);
	}

	std::vector<std::string> calls;
	std::istringstream lines(hello::read_file(log.string()));
	std::string line;
	// The prefix has no closing quote because strace goes on with an escaped newline, as in
	// write(1, "Hello, Velmorane\n", 17).
	const std::string write = std::string("write(1, \"") + greeting;
	std::vector<std::size_t> greetings;
	while (std::getline(lines, line)) {
		// Each line starts with the process ID and its padding.
		const auto body = line.find_first_not_of("0123456789 ");
		if (body == std::string::npos) {
			continue;
		}
		const auto call = line.substr(body);
		// A call interrupted by another process appears twice, first as unfinished and later as
		// "<... resumed". Skipping the second keeps it counted once.
		if (call.rfind("---", 0) == 0 || call.rfind("+++", 0) == 0 ||
		    call.rfind("<...", 0) == 0) {
			continue; // a signal, an exit, or the end of a call
			          // counted
		}
		if (call.rfind(write, 0) == 0) {
			// Taken before the push, the size is the index that the greeting itself gets in
			// `calls`.
			greetings.push_back(calls.size());
		}
		calls.push_back(call);
	}
	if (greetings.size() < traced_greetings) {
		throw std::runtime_error("strace saw fewer than " +
		                         std::to_string(traced_greetings) +
		                         " greetings from " + subject.name);
	}
	// With greetings at indexes 10, 12 and 14 the result is 14 - 12 = 2: the wait after the second
	// greeting and the write of the third.
	return static_cast<double>(greetings[traced_greetings - 1] -
	                           greetings[traced_greetings - 2]);
}

std::uintmax_t stripped_size(const std::string &binary,
                             const std::string &strip)
{
	const auto copy = std::filesystem::temp_directory_path() /
	                  ("hello-stripped-" + std::to_string(getpid()));
	Spawn spawn;
	// With -o the stripped result goes to the copy, and `binary` stays as built.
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

} // namespace bench
