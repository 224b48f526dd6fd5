// How signals end the program: sent to it, and from the terminal that it runs
// on, as the foreground job alone, in a script or in a pipeline.
#include "harness.hpp"

#include <algorithm>
#include <csignal>
#include <ostream>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include <sys/wait.h>
#include <unistd.h>

namespace hello
{
namespace
{

class Signals : public Behaviour, public testing::WithParamInterface<int>
{
};

TEST_P(Signals, EndItAtOnce)
{
	Child &child = start();
	first_line(child);
	child.signal(GetParam());
	EXPECT_EQ(child.wait(signal_allowance),
	          Termination::by_signal(GetParam()));
	EXPECT_TRUE(child.read_to_end(signal_allowance));
	EXPECT_EQ(child.output(), greeting) << "written after the signal";
}

INSTANTIATE_TEST_SUITE_P(Ending, Signals,
                         testing::Values(SIGTERM, SIGINT, SIGHUP),
                         [](const auto &row) {
	                         return std::string(sigabbrev_np(row.param));
                         });

// What a user does at the terminal that the program runs on in its foreground
// job, and how that must end it: a key the line discipline turns into a signal
// (^C, its default VINTR), or closing the terminal, which hangs it up. The job
// is the program alone, which leads its process group, or a script or a
// pipeline that the program shares a group with, which another process leads.
struct TerminalRow {
	const char *name;
	const char *keys; // typed at the terminal; null: the terminal closes
	int signo;        // the signal that must end the program
	const char *echo; // what the terminal shows of the keys
	Spawn::Job job = Spawn::Job::alone;

	friend void PrintTo(const TerminalRow &row, std::ostream *out)
	{
		*out << row.name;
	}
};

// Checks that, within the allowance of the program's end, every other process
// of its job and any that it started have ended too, and ends those that have
// not. The terminal's holder and the job's processes leave them to the runner
// as they end, and it collects them here.
void expect_nothing_left_running(const std::string &after)
{
	const auto deadline = Clock::now() + signal_allowance;
	std::vector<pid_t> left;
	for (;;) {
		left = children_of(getpid());
		left.erase(std::remove_if(left.begin(), left.end(),
		                          [](pid_t pid) {
			                          return waitpid(pid, nullptr,
			                                         WNOHANG) ==
			                                 pid;
		                          }),
		           left.end());
		if (left.empty() || Clock::now() >= deadline) {
			break;
		}
		std::this_thread::sleep_for(5ms);
	}
	std::ostringstream pids;
	for (const pid_t pid : left) {
		std::string name = read_proc(pid, "comm");
		name.erase(name.find_last_not_of('\n') + 1);
		pids << ' ' << pid << " (" << name << ')';
		kill(pid, SIGKILL);
		waitpid(pid, nullptr, 0);
	}
	EXPECT_TRUE(left.empty())
	        << "processes of the program's job, or that it started, ran "
	        << ms(signal_allowance) << " after " << after
	        << ", out of the terminal's reach:" << pids.str();
}

// Does what the row's user does at the child's terminal; what that was, for
// the failure messages.
std::string act_at_terminal(Child &child, const TerminalRow &row)
{
	if (row.keys == nullptr) {
		child.close_output();
		return "the terminal closed";
	}
	child.type(row.keys);
	return std::string(row.echo) + " was typed";
}

// Checks that, once the program has ended, nothing holds the terminal open and
// it shows nothing after `before` but the echo of what was typed, or the start
// of it: the line discipline echoes a key after it has sent the key's signal,
// and the terminal may have closed in between.
void expect_nothing_more(Child &child, const std::string &before,
                         const std::string &echo, const std::string &after)
{
	EXPECT_TRUE(child.read_to_end(signal_allowance))
	        << "the terminal was still held open " << ms(signal_allowance)
	        << " after the program ended";
	const std::string &shown = child.output();
	const bool only_echo = shown.compare(0, before.size(), before) == 0 &&
	                       echo.compare(0, shown.size() - before.size(),
	                                    shown, before.size()) == 0;
	EXPECT_TRUE(only_echo)
	        << "written after " << after << ": the terminal shows "
	        << quoted(shown) << " where " << quoted(before)
	        << " and the echo " << quoted(echo) << " were due";
}

class Terminal : public Behaviour,
                 public testing::WithParamInterface<TerminalRow>
{
};

// Started as a shell starts a job, alone or within a script or a pipeline, the
// program stays within its terminal's reach: what the user does at the terminal
// ends it at once, by the terminal's signal, with nothing written after and
// nothing of its job left running, whatever session or process group it might
// move to or signal it might ignore.
TEST_P(Terminal, EndsTheForegroundJob)
{
	const TerminalRow &row = GetParam();
	if (row.job == Spawn::Job::script && !pidfds_keep_exit_status()) {
		GTEST_SKIP() << "this kernel tells only the script's shell how "
		                "the program ended (Linux 6.15 and later tell "
		                "the holder of a pidfd too)";
	}
	Spawn spawn;
	spawn.on_terminal = true;
	spawn.job = row.job;
	Child &child = start(spawn);
	const auto line = child.next_line(start_allowance);
	ASSERT_TRUE(line) << "no whole line on the terminal within "
	                  << ms(start_allowance) << " of the start; got \""
	                  << child.output() << "\"";
	// The terminal's output processing ends a line with a carriage return.
	EXPECT_EQ(line->text, "Hello, Velmorane\r\n");
	const std::string before = child.output();

	const std::string what = act_at_terminal(child, row);
	const auto termination = child.wait(signal_allowance);
	ASSERT_EQ(termination, Termination::by_signal(row.signo))
	        << "the program did not end by " << sigabbrev_np(row.signo)
	        << " within " << ms(signal_allowance) << " after " << what
	        << ": " << how_it_stands(termination);
	if (row.keys != nullptr) {
		expect_nothing_more(child, before, row.echo, what);
	}
	expect_nothing_left_running(what);
}

INSTANTIATE_TEST_SUITE_P(
        Users, Terminal,
        testing::Values(TerminalRow{"interrupt", "\x03", SIGINT, "^C"},
                        TerminalRow{"hang_up", nullptr, SIGHUP, ""},
                        TerminalRow{"interrupt_in_a_script", "\x03", SIGINT,
                                    "^C", Spawn::Job::script},
                        TerminalRow{"hang_up_in_a_script", nullptr, SIGHUP, "",
                                    Spawn::Job::script},
                        TerminalRow{"interrupt_in_a_pipeline", "\x03", SIGINT,
                                    "^C", Spawn::Job::pipeline},
                        TerminalRow{"hang_up_in_a_pipeline", nullptr, SIGHUP,
                                    "", Spawn::Job::pipeline}),
        RowName{});

} // namespace
} // namespace hello
