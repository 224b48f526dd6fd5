// The behaviour suite's harness: what harness.hpp declares.
#include "harness.hpp"

#include <algorithm>
#include <array>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <ostream>
#include <stdexcept>

#include <sys/syscall.h>

namespace hello
{

namespace fs = std::filesystem;

// Starts the program under test in a fresh directory for each child, ends it after the test, and
// turns what was seen of it into verdicts and text. One shared command feeds both the children and
// the check for a launcher, so it has to be filled in before either is used. Looks at two events
// become a gap, which is judged against bounds. Traced system calls become strings that tests
// compare whole.
Command &program_command()
{
	static Command command;
	return command;
}

bool under_launcher()
{
	return !program_command().launcher.empty();
}

std::string repeated(std::size_t lines)
{
	std::string text;
	for (std::size_t i = 0; i < lines; ++i) {
		text += greeting;
	}
	return text;
}

std::chrono::milliseconds wait_allowance(bool first)
{
	return first ? start_allowance + late_allowance
	             : interval + late_allowance;
}

std::chrono::milliseconds stamped_start_allowance()
{
	return under_launcher() ? start_allowance : 800ms;
}

// Overwrites any directory the caller set. The returned reference outlives growth of the list,
// which holds pointers to the children.
Child &Behaviour::start(Spawn spawn)
{
	auto directory = scratch_directory();
	spawn.directory = directory;
	// Only directories given to a child must be empty at the end; one a test asks for itself may
	// hold files.
	directories_.push_back(directory);
	children_.push_back(std::make_unique<Child>(program_command(), spawn));
	return *children_.back();
}

fs::path Behaviour::scratch_directory()
{
	// mkdtemp writes the final name over the X's, so it needs a buffer of its own.
	std::string name =
	        (fs::temp_directory_path() / "hello-test-XXXXXX").string();
	if (mkdtemp(name.data()) == nullptr) {
		throw std::runtime_error("mkdtemp failed");
	}
	scratch_.emplace_back(name);
	return scratch_.back();
}

void Behaviour::TearDown()
{
	// Children end before the directories are checked and removed, so none can still write there.
	for (auto &child : children_) {
		if (!child->wait(0s)) {
			child->kill_job();
			child->wait(signal_allowance);
		}
		EXPECT_EQ(child->error_output(), "")
		        << "the program wrote to standard error";
	}
	for (const auto &directory : directories_) {
		EXPECT_TRUE(fs::is_empty(directory))
		        << "the program left files in its working directory "
		        << directory;
	}
	for (const auto &directory : scratch_) {
		fs::remove_all(directory);
	}
}

std::string ms(Clock::duration duration)
{
	// The cast cuts toward zero: 4999.9 ms prints as 4999 ms.
	return std::to_string(
	               std::chrono::duration_cast<std::chrono::milliseconds>(
	                       duration)
	                       .count()) +
	       " ms";
}

std::string quoted(const std::string &text)
{
	std::string out = "\"";
	for (const char c : text) {
		if (c == '\n') {
			out += "\\n";
		} else if (c == '\r') {
			out += "\\r";
		} else {
			out += c;
		}
	}
	return out + "\"";
}

std::string how_it_stands(const std::optional<Termination> &termination)
{
	std::ostringstream how;
	if (termination) {
		how << "it ended: " << *termination;
	} else {
		how << "it still runs";
	}
	return how.str();
}

// Each event lies between its two looks, so the gap is only known as a range. Seen within 0 to 10
// ms and 5000 to 5010 ms, two events are 4990 to 5010 ms apart.
Gap gap_between(const Seen &earlier, const Seen &later)
{
	return {later.after - earlier.at, later.at - earlier.after};
}

std::ostream &operator<<(std::ostream &out, const Gap &gap)
{
	return out << ms(gap.least) << " to " << ms(gap.most);
}

std::ostream &operator<<(std::ostream &out, const Bounds &bounds)
{
	if (bounds.high == Clock::duration::max()) {
		return out << "at least " << ms(bounds.low);
	}
	if (bounds.low <= Clock::duration::zero()) {
		return out << "at most " << ms(bounds.high);
	}
	return out << ms(bounds.low) << " to " << ms(bounds.high);
}

// Early or late needs the whole range outside the bounds. Against 5000 to 5100 ms, a gap of 4990
// to 5010 ms is unknown.
Verdict judge(const Gap &gap, const Bounds &bounds)
{
	if (gap.most < bounds.low) {
		return Verdict::early;
	}
	if (gap.least > bounds.high) {
		return Verdict::late;
	}
	if (gap.least >= bounds.low && gap.most <= bounds.high) {
		return Verdict::kept;
	}
	return Verdict::unknown;
}

// Failures here don't stop the test: on a timeout the caller gets an empty Line.
Line first_line(Child &child)
{
	auto line = child.next_line(start_allowance);
	if (!line) {
		ADD_FAILURE()
		        << "no whole line within " << start_allowance.count()
		        << " ms of the start; got \"" << child.output() << "\"";
		return {};
	}
	EXPECT_EQ(line->text, greeting);
	return *line;
}

std::string timed_by(const Line &earlier, const Line &later)
{
	return earlier.stamped && later.stamped ? "by the kernel's stamps"
	                                        : "by the runner's looks";
}

std::string describe(const Call &call)
{
	std::ostringstream out;
	if (call.number == SYS_write) {
		out << "write(" << call.args[0] << ", \"";
		for (const char c : call.argument_bytes) {
			if (c == '\n') {
				out << "\\n";
			} else if (c >= ' ' && c <= '~') {
				out << c;
			} else {
				// Holds a backslash, an x, two digits and the terminator. The cast keeps a
				// negative char from widening to eight digits.
				std::array<char, 5> hex{};
				std::snprintf(hex.data(), hex.size(), "\\x%02x",
				              static_cast<unsigned char>(c));
				out << hex.data();
			}
		}
		out << "\", " << call.args[2] << ")";
	} else if (is_wait(call.number)) {
		// Stays at -1 if the bytes are not one whole timespec, so the text matches no real wait.
		timespec request{-1, -1};
		if (call.argument_bytes.size() == sizeof request) {
			std::memcpy(&request, call.argument_bytes.data(),
			            sizeof request);
		}
		// Only clock_nanosleep has flags in its second argument; nanosleep has a pointer there.
		const bool until = call.number == SYS_clock_nanosleep &&
		                   (call.args[1] & TIMER_ABSTIME) != 0;
		out << (until ? "wait until " : "wait ") << request.tv_sec
		    << " s " << request.tv_nsec << " ns";
	} else {
		out << "system call " << call.number;
	}
	return out.str();
}

std::vector<std::string> programs_calls(std::vector<Call>::const_iterator begin,
                                        std::vector<Call>::const_iterator end)
{
	std::vector<std::string> seen;
	for (auto call = begin; call != end; ++call) {
		// The kernel's resumption of an interrupted wait is not a new request.
		if (call->number == SYS_restart_syscall) {
			continue;
		}
		// Under a launcher only writes and waits are kept; otherwise any unexpected call shows up
		// in the list.
		if (!under_launcher() || call->number == SYS_write ||
		    is_wait(call->number)) {
			seen.push_back(describe(*call));
		}
	}
	return seen;
}

} // namespace hello
