// Starts the program under test as a child process and watches what it does.
// Callers include this header alone; the helper's code sits by concern:
//   spawn.hpp     the values passed in and out: Command, Stdio, Spawn,
//                 Termination, Seen, Line, Call
//   proc.hpp      what the kernel's files under /proc tell of a process, and
//   proc.cpp      its file-size limit; /proc/PID/stat is parsed there alone
//   child.cpp     the Child's start, its waits and signals, and its end
//   prepare.cpp   what the start makes ready before the fork: the argument
//                 and environment strings, the pty, the output
//   forked.cpp    what the forked side runs until the exec, under its rule:
//                 only async-signal-safe calls
//   pidfd.cpp     the pidfd of a script's program, and how that program ended
//   output.cpp    the output reader, with the kernel's stamps
//   trace.cpp     the tracer: each system call and the bytes it points to
//   internal.hpp  what the helper's files share: fail, close_fd and the
//                 clock's arithmetic
// prepare.cpp, forked.cpp and pidfd.cpp each have an internal header of the
// same name, which the Child's start includes.
#pragma once

#include "proc.hpp"
#include "spawn.hpp"

#include <chrono>
#include <cstddef>
#include <deque>
#include <optional>
#include <string>
#include <vector>

#include <sys/types.h>

namespace hello
{

// Whether a system call is one of the waits that sleep(3) may make.
bool is_wait(long number);

// Whether the kernel tells how a process ended to whoever holds a pidfd of
// it, once another process has collected it (Linux 6.15 and later): the
// helper learns so how the program that a terminal's script runs ended.
bool pidfds_keep_exit_status();

class Child
{
public:
	Child(const Command &command, const Spawn &spawn);
	~Child();
	Child(const Child &) = delete;
	Child &operator=(const Child &) = delete;
	Child(Child &&) = delete;
	Child &operator=(Child &&) = delete;

	[[nodiscard]] pid_t pid() const { return pid_; }
	[[nodiscard]] Clock::time_point started() const { return started_; }
	// When it started, as the helper saw it: after the fork began, by the
	// time its exec went through.
	[[nodiscard]] Seen spawned() const { return {started_, exec_look_}; }

	// The next whole line from the output pipe, or the next datagram from
	// a stamped output, or nothing if none comes within the timeout or the
	// pipe ends first.
	std::optional<Line> next_line(Clock::duration timeout);
	// Reads the output pipe until it ends; false if it is still open when
	// the timeout passes. A stamped output, whose reader the socket does
	// not tell when its writer has gone, is read once the child has ended;
	// false if it still runs when the timeout passes.
	bool read_to_end(Clock::duration timeout);
	// Every byte read from the output pipe so far.
	[[nodiscard]] const std::string &output() const { return output_; }
	// The reader goes away: closes the test's end of the output pipe. For
	// a child on a terminal, this closes the master: the terminal hangs up.
	void close_output();
	// For a child on a terminal: types `keys` at it, as a user would.
	void type(const std::string &keys) const;

	// Waits until the child is asleep, blocked in one of the waits that
	// sleep(3) may make: true once it is, false if the timeout passes or
	// the child ends first.
	bool await_sleeping(Clock::duration timeout);

	// For a child started with `traced`: lets it run, recording every
	// system call it makes, until it has begun `waits` waits or the
	// timeout passes; then kills it. Throws, naming the call, where the
	// bytes of a write or a wait cannot all be read from its memory.
	std::vector<Call> trace(std::size_t waits, Clock::duration timeout);
	// For a child started with `traced`: lets it run until it begins its
	// next wait, and holds it there: true then, false if it ends or the
	// timeout passes first. Throws as `trace` does.
	bool hold_at_next_wait(Clock::duration timeout);
	// For a traced child, held: lets it run on, no longer traced. A wait
	// that it was held at goes on, as restart_syscall.
	void release();

	void signal(int signo) const;
	// Kills it at once if it still runs, and with it what is left of its
	// terminal's job, whose shell would otherwise say on standard error
	// how the program ended.
	void kill_job() const;
	// How the child ended, or nothing if it still runs when the timeout
	// passes.
	std::optional<Termination> wait(Clock::duration timeout);

	// Everything the child has written to standard error so far.
	std::string error_output();

private:
	enum class Read { got, nothing, ended };
	// The wall clock's lead over Clock, read between two reads of Clock: at
	// least `least`, at most `most`.
	struct Lead {
		Clock::duration least;
		Clock::duration most;
	};
	static Lead wall_clock_lead();
	// Reads what the output pipe holds, looking at it at least once; waits
	// for more until the deadline, and says that nothing came only then.
	Read read_some(Clock::time_point deadline);
	// Takes every datagram that a stamped output holds, each as a line.
	void take_datagrams();
	// The next system call that the traced child enters, or nothing if it
	// ends or the deadline passes first.
	std::optional<Call> next_call(Clock::time_point deadline);
	// The signal that stopped the traced child, or nothing if it ended or
	// the deadline passed first; it looks once every `poll`.
	std::optional<int> next_stop(Clock::time_point deadline,
	                             Clock::duration poll);
	// Notes how it ended, from waitpid's status.
	void note_termination(int status);
	// Takes what the forked side reported on `fd` until the program's exec:
	// the pids of a terminal's job; for a script, finds the program that it
	// has started and opens a pidfd of it. The errno of what failed, or 0.
	int take_reports(int fd, const Spawn &spawn);
	// Collects, once they have ended, the child and, on a terminal, its
	// holder and its job's leader, which the holder leaves to the runner.
	void collect_job();
	// Collects the terminal's holder once it has ended, waiting for that
	// if `options` do not say WNOHANG.
	void reap_holder(int options);

	pid_t pid_ = -1;
	pid_t holder_ = -1; // the session that holds a child's terminal
	pid_t leader_ = -1; // the leader of its terminal's job, if not pid_
	int pidfd_ = -1;    // for a program that its job's script collects
	Clock::time_point started_;
	Clock::time_point exec_look_; // when the helper learned of the exec
	std::optional<Termination> termination_;
	int output_fd_ = -1;
	int error_fd_ = -1;
	std::string output_;
	std::string pending_; // read but not yet handed out as a line
	std::vector<Seen> line_feeds_;
	Clock::time_point empty_look_; // the last look that found no output
	std::string error_;
	bool stamped_ = false;
	std::deque<Line> datagrams_; // taken but not yet handed out
	// As the last take of datagrams began, or the fork.
	Lead wall_lead_{};
	bool tracing_ = false; // the traced child's exec stop has been seen
	int memory_fd_ = -1;   // its /proc/PID/mem, from then on
	int deliver_ = 0; // the signal to pass on as the traced child goes on
};

} // namespace hello
