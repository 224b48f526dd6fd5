// The harness that every case of the behaviour suite runs on: the command it
// starts, the bounds that it holds the program to, the fixture, the judging
// of a gap between two events, and how a failure shows a time, a text and a
// system call (harness.cpp).
#pragma once

#include "child.hpp"

#include <gtest/gtest.h>

#include <chrono>
#include <cstddef>
#include <filesystem>
#include <iosfwd>
#include <memory>
#include <optional>
#include <sstream>
#include <string>
#include <vector>

namespace hello
{

using namespace std::chrono_literals;

// The command every test starts; set once by the runner's main.
Command &program_command();
// Whether the command starts the program through a launcher, an emulator.
bool under_launcher();

inline const std::string greeting = "Hello, Velmorane\n";
// The greeting, `lines` times over.
std::string repeated(std::size_t lines);

// Bounds on what the program promises are strict: the next line never comes
// before five seconds have passed, give or take the reader's own wake-up.
// Bounds on how fast the machine is are generous: a loaded two-core machine
// or an emulator may start the program late or deliver a line late.
inline constexpr auto interval = 5s;
inline constexpr auto reader_allowance = 50ms;
inline constexpr auto start_allowance = 3500ms;
inline constexpr auto late_allowance = 2500ms;
inline constexpr auto signal_allowance = 2s;
// How often a gap is measured again where the runner looked too seldom to
// tell, before the check says that it could not measure it; fewer after a
// stop, each of which takes more than two waits.
inline constexpr std::size_t measure_tries = 5;
inline constexpr std::size_t stop_tries = 4;

// How long the program may take to begin its next wait: its `first`, after
// its first line, or another, a line's interval after the one before.
std::chrono::milliseconds wait_allowance(bool first);

// How late the first line may come after the spawn where the kernel stamps
// it: natively, soon enough that a program which waits a second first is
// caught; under an emulator, which translates the loader and the C library
// first, the start's whole allowance.
std::chrono::milliseconds stamped_start_allowance();

// Starts children in empty working directories of their own and checks, once
// each test is over, that none wrote to standard error or left a file behind.
// The fixture of every case that starts the program, or the base of its own.
class Behaviour : public testing::Test
{
protected:
	Child &start(Spawn spawn = {});
	// A directory of the test's own for fixtures, removed afterwards.
	std::filesystem::path scratch_directory();
	void TearDown() override;

private:
	std::vector<std::unique_ptr<Child>> children_;
	std::vector<std::filesystem::path> directories_;
	std::vector<std::filesystem::path> scratch_;
};

// Names a row of a table of cases after its `name`.
struct RowName {
	template <typename Row>
	std::string operator()(const testing::TestParamInfo<Row> &row) const
	{
		return row.param.name;
	}
};

// A duration as a failure message gives it.
std::string ms(Clock::duration duration);
// Text as a failure message quotes it, with its line ends shown.
std::string quoted(const std::string &text);
// How the child stands: still running, or how it ended.
std::string how_it_stands(const std::optional<Termination> &termination);

// How long passed from one event to another, as far as the looks that saw
// them can tell: at least `least`, at most `most`.
struct Gap {
	Clock::duration least;
	Clock::duration most;
};

Gap gap_between(const Seen &earlier, const Seen &later);
std::ostream &operator<<(std::ostream &out, const Gap &gap);

// The bounds a gap must keep; `high` at its largest stands for no bound.
struct Bounds {
	Clock::duration low;
	Clock::duration high = Clock::duration::max();
};

std::ostream &operator<<(std::ostream &out, const Bounds &bounds);

// What the looks prove: the whole of the gap is within the bounds, or the
// whole of it before them or after them; or they were too far apart to tell.
enum class Verdict { kept, early, late, unknown };

Verdict judge(const Gap &gap, const Bounds &bounds);

// A gap measured, and the events it lies between, for the failure messages:
// `what` came `gap` after `since`.
struct Measured {
	Gap gap;
	std::string what;
	std::string since;
};

// Measures a gap with `measure`, which gives nothing where the events did not
// come (it says why itself), until one is kept: true then. A gap proven early
// or late fails; one that the looks could not tell is measured again, and
// fails as not measured once `tries` are spent.
template <typename Measure>
bool expect_gap(const Bounds &bounds, std::size_t tries, Measure measure)
{
	std::ostringstream unknown;
	for (std::size_t n = 1; n <= tries; ++n) {
		const std::optional<Measured> measured = measure();
		if (!measured) {
			return false;
		}
		const Verdict verdict = judge(measured->gap, bounds);
		switch (verdict) {
		case Verdict::kept:
			return true;
		case Verdict::early:
		case Verdict::late:
			ADD_FAILURE() << measured->what << " came "
			              << (verdict == Verdict::early ? "early"
			                                            : "late")
			              << ": " << measured->gap << " after "
			              << measured->since
			              << ", where it must be " << bounds;
			return false;
		case Verdict::unknown:
			unknown << (n > 1 ? "; " : "") << measured->what << ' '
			        << measured->gap << " after "
			        << measured->since;
			break;
		}
	}
	ADD_FAILURE() << "could not measure the time, which must be " << bounds
	              << ", in " << tries
	              << " tries: the runner looked too seldom to tell ("
	              << unknown.str() << ")";
	return false;
}

// The bounds of the gap between two lines.
inline const Bounds line_bounds{interval - reader_allowance,
                                interval + late_allowance};

// Waits for the first line and checks it came at once and whole.
Line first_line(Child &child);
// How a gap between two lines was measured, for the failure messages.
std::string timed_by(const Line &earlier, const Line &later);

// A system call as a failure message shows it.
std::string describe(const Call &call);
// The calls that are sure to be the program's, as failure messages show them:
// its own from the first write on, natively; under an emulator, whose own
// calls, for its memory say, mingle with the program's, only the writes and
// the waits. A wait that the kernel interrupts (for a stop, or a freezer) it
// resumes itself, by restart_syscall: the program's own wait goes on.
std::vector<std::string> programs_calls(std::vector<Call>::const_iterator begin,
                                        std::vector<Call>::const_iterator end);
// The write of one line, as describe shows it.
inline const std::string line_write = R"(write(1, "Hello, Velmorane\n", 17))";

} // namespace hello
