// The values that a caller gives the process helper and gets back from it: how
// a child is started, how it ended, and what the helper saw it do.
#pragma once

#include <array>
#include <chrono>
#include <cstdint>
#include <iosfwd>
#include <optional>
#include <string>
#include <vector>

namespace hello
{

using Clock = std::chrono::steady_clock;

// How the program under test is started: an optional launcher, such as an
// emulator with its options, and the program's path.
struct Command {
	std::vector<std::string> launcher;
	std::string program;
};

// Where one of the child's standard descriptors leads, other than to the
// helper's own pipe.
struct Stdio {
	enum class Kind { null_device, closed, descriptor };
	Kind kind = Kind::null_device;
	int fd = -1; // for Kind::descriptor; the caller keeps it open

	static Stdio null_device() { return {Kind::null_device, -1}; }
	static Stdio closed() { return {Kind::closed, -1}; }
	static Stdio descriptor(int fd) { return {Kind::descriptor, fd}; }
};

struct Spawn {
	std::vector<std::string> args; // after argv[0]
	bool empty_argv = false;       // argc 0: not even argv[0]
	std::optional<std::vector<std::string>>
	        environment; // else the runner's
	Stdio input = Stdio::null_device();
	std::optional<Stdio> output; // empty: the pipe that Child reads
	// Empty: the pipe that `error_output` reads. Not with `on_terminal`.
	std::optional<Stdio> error;
	std::vector<int> ignored; // signals it inherits as ignored; others
	                          // start at their default
	// With `output` empty: a datagram socket in place of the pipe, which
	// takes each write as one datagram stamped with the time the kernel
	// took it. Not with `on_terminal`.
	bool stamped = false;
	// A soft RLIMIT_FSIZE, in bytes, with SIGXFSZ ignored, so that a write
	// past it goes through in part or fails with EFBIG.
	std::optional<unsigned long> file_size_limit;
	std::string directory; // working directory; empty: the runner's
	bool traced = false;   // stopped at its exec, for Child::trace
	// The foreground job of a terminal of its own, as an interactive shell
	// starts one: a new session holds a new pty as its controlling
	// terminal, and the child, in a process group of its own, is the
	// terminal's foreground group, with the terminal as its standard input
	// and output; Child reads the pty's master, and `type` writes to it.
	// Standard error stays the helper's pipe. Not with `traced` or `error`.
	bool on_terminal = false;
	// How the terminal's foreground job runs the program: alone; from a
	// shell script, `sh -c 'PROGRAM; ...'`, which leads the job's group
	// and passes on to the program what it is given; or as the second
	// command of a pipeline, `sleep 1000 | PROGRAM`, whose first command
	// leads it.
	enum class Job { alone, script, pipeline };
	Job job = Job::alone;
};

// How a child ended: killed by a signal, or exited with a status.
struct Termination {
	bool signalled = false;
	int value = 0; // the signal number, or the exit status

	static Termination by_signal(int signo) { return {true, signo}; }
	static Termination exited(int status) { return {false, status}; }
	bool operator==(const Termination &other) const
	{
		return signalled == other.signalled && value == other.value;
	}
};
std::ostream &operator<<(std::ostream &out, const Termination &termination);

// When the helper saw something happen, as its looks bound it: after the last
// look that did not find it began, and by the time the look that found it
// ended. A runner that looks late, or is held up, widens the bounds; they
// still hold.
struct Seen {
	Clock::time_point after;
	Clock::time_point at;
};

// A line from the pipe, `at` when the reader got it; or from a stamped output,
// one datagram, the bytes of one write, with `after` and `at` bounding the
// kernel's stamp of it, however late the reader got it. Where the wall clock
// was stepped meanwhile, `stamped` is false and they are the looks' bounds.
struct Line : Seen {
	std::string text; // with the line feed, or a datagram's bytes
	bool stamped = false;
};

// A system call as the kernel saw it on entry, numbered as on the machine that
// runs the tests (under an emulator: the emulator's own calls).
struct Call {
	long number = -1;
	std::array<std::uint64_t, 6> args{};
	// The bytes that its pointer argument points to, which the call reads:
	// a write's data, a wait's timespec.
	std::string argument_bytes;
};

} // namespace hello
