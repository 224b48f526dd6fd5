// The Child: its start, from what it is given to the program's exec, through
// the forked side; how the helper waits for it, signals it and learns how it
// ended; and its end, which collects what it started.
#include "child.hpp"
#include "forked.hpp"
#include "internal.hpp"
#include "pidfd.hpp"
#include "prepare.hpp"

#include <array>
#include <cerrno>
#include <csignal>
#include <cstring>
#include <ostream>
#include <sstream>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include <fcntl.h>
#include <sys/wait.h>
#include <unistd.h>

namespace hello
{

namespace
{

// What the forked side reported until the program's exec closed the pipe:
// where a terminal's holder started them, the pids of the program and of its
// job's leader, or -1; and the errno of a step that failed, or 0.
struct Reported {
	pid_t program = -1;
	pid_t leader = -1;
	int error = 0;
};

Reported read_reports(int fd)
{
	Reported reported;
	std::array<int, 2> message{};
	while (read(fd, message.data(), sizeof message) == sizeof message) {
		switch (static_cast<Report>(message[0])) {
		case Report::program:
			reported.program = message[1];
			break;
		case Report::leader:
			reported.leader = message[1];
			break;
		case Report::error:
			reported.error = message[1];
			break;
		}
	}
	return reported;
}

} // namespace

Child::Child(const Command &command, const Spawn &spawn)
{
	auto argv_strings = argument_strings(command, spawn);
	auto env_strings = environment_strings(spawn);
	const auto argv = pointers(argv_strings);
	const auto envp = pointers(env_strings);

	refuse_what_cannot_go_together(spawn);
	if (spawn.on_terminal && spawn.job == Spawn::Job::script &&
	    !pidfds_keep_exit_status()) {
		throw std::runtime_error(
		        "this kernel cannot tell how the program "
		        "that a script collects ended");
	}
	// A pipeline's first command, with every signal at its default.
	Spawn first_spawn;
	first_spawn.on_terminal = true;
	first_spawn.directory = spawn.directory;
	std::vector<std::string> first_strings{"sleep", "1000"};
	const auto first_argv = pointers(first_strings);
	const Launch first{&command, &first_spawn, first_argv.data(),
	                   envp.data()};
	const Launch launch{&command, &spawn, argv.data(), envp.data()};
	std::array<int, 2> out{-1, -1};
	std::array<int, 2> err{-1, -1};
	std::array<int, 2> report{-1, -1};
	int null_fd = needs_null_device(spawn) ? open_null_device() : -1;
	int master = -1;
	std::array<char, 128> terminal{};
	if (pipe2(err.data(), O_CLOEXEC) < 0 ||
	    pipe2(report.data(), O_CLOEXEC) < 0) {
		fail("pipe");
	}
	if (spawn.on_terminal) {
		master = open_pty(terminal);
	} else if (!spawn.output) {
		open_output(spawn.stamped, out);
	}
	auto source = [&](const Stdio &stdio) {
		switch (stdio.kind) {
		case Stdio::Kind::null_device:
			return null_fd;
		case Stdio::Kind::descriptor:
			return stdio.fd;
		case Stdio::Kind::closed:
			break;
		}
		return -1;
	};
	const std::array<int, 3> fds{
	        source(spawn.input),
	        spawn.output ? source(*spawn.output) : out[1],
	        spawn.error ? source(*spawn.error) : err[1]};

	stamped_ = spawn.stamped;
	wall_lead_ = wall_clock_lead();
	started_ = Clock::now();
	empty_look_ = started_;
	const pid_t forked = fork();
	if (forked < 0) {
		fail("fork");
	}
	if (forked == 0) {
		if (spawn.on_terminal) {
			hold_terminal(launch,
			              spawn.job == Spawn::Job::pipeline
			                      ? &first
			                      : nullptr,
			              terminal.data(), err[1], report[1]);
		}
		become_program(launch, fds, 0, report[1]);
	}
	(spawn.on_terminal ? holder_ : pid_) = forked;

	close_fd(out[1]);
	close_fd(err[1]);
	close_fd(report[1]);
	close_fd(null_fd);
	output_fd_ = spawn.on_terminal ? master : out[0];
	error_fd_ = err[0];
	fcntl(error_fd_, F_SETFL, O_NONBLOCK);

	const int error = take_reports(report[0], spawn);
	exec_look_ = Clock::now();
	close_fd(report[0]);
	if (error != 0 || pid_ < 0) {
		kill_job();
		collect_job();
		pid_ = -1;
		close_fd(output_fd_);
		close_fd(error_fd_);
		errno = error;
		fail("cannot start " + argv_strings.front());
	}
}

int Child::take_reports(int fd, const Spawn &spawn)
{
	const Reported reported = read_reports(fd);
	if (!spawn.on_terminal) {
		return reported.error;
	}
	pid_ = reported.program;
	leader_ = reported.leader;
	if (reported.error != 0 || spawn.job != Spawn::Job::script) {
		return reported.error;
	}
	pid_ = started_by(leader_, Clock::now() + script_start_allowance);
	if (pid_ < 0) {
		return ECHILD;
	}
	pidfd_ = open_pidfd(pid_);
	return pidfd_ < 0 ? errno : 0;
}

bool Child::await_sleeping(Clock::duration timeout)
{
	const auto deadline = Clock::now() + timeout;
	while (!wait(std::chrono::seconds(0))) {
		// The number of the call it is blocked in, or "running".
		std::istringstream syscall(read_proc(pid_, "syscall"));
		long number = -1;
		if (syscall >> number && is_wait(number)) {
			return true;
		}
		if (Clock::now() >= deadline) {
			break;
		}
		std::this_thread::sleep_for(std::chrono::milliseconds(5));
	}
	return false;
}

std::optional<Termination> Child::wait(Clock::duration timeout)
{
	// A child that is not traced reports no stops, only its end.
	if (!termination_) {
		next_stop(Clock::now() + timeout, std::chrono::milliseconds(5));
	}
	return termination_;
}

std::optional<int> Child::next_stop(Clock::time_point deadline,
                                    Clock::duration poll)
{
	for (;;) {
		int status = 0;
		const pid_t done = waitpid(pid_, &status, WNOHANG);
		if (done < 0 && errno == ECHILD &&
		    (holder_ > 0 || pidfd_ >= 0)) {
			// Still the terminal's holder's child, which passes to
			// the runner once the holder has gone, or its script's,
			// which collects it.
			reap_holder(WNOHANG);
			if (const auto ended = exit_status(pidfd_)) {
				note_termination(*ended);
				return std::nullopt;
			}
		} else if (done < 0) {
			fail("waitpid");
		} else if (done == pid_) {
			if (WIFSTOPPED(status)) {
				return WSTOPSIG(status);
			}
			note_termination(status);
			return std::nullopt;
		}
		if (Clock::now() >= deadline) {
			return std::nullopt;
		}
		std::this_thread::sleep_for(poll);
	}
}

void Child::note_termination(int status)
{
	// Gone by now, unless it waits for a script that outlives the program.
	reap_holder(WNOHANG);
	termination_ = WIFSIGNALED(status)
	                       ? Termination::by_signal(WTERMSIG(status))
	                       : Termination::exited(WEXITSTATUS(status));
}

std::ostream &operator<<(std::ostream &out, const Termination &termination)
{
	if (termination.signalled) {
		return out << "killed by signal " << termination.value << " ("
		           << strsignal(termination.value) << ")";
	}
	return out << "exited with status " << termination.value;
}

void Child::signal(int signo) const
{
	if (kill(pid_, signo) < 0) {
		fail("kill");
	}
}

void Child::kill_job() const
{
	if (leader_ > 0) {
		kill(-leader_, SIGKILL);
	}
	if (pid_ > 0 && !termination_) {
		kill(pid_, SIGKILL);
	}
}

void Child::collect_job()
{
	// On a terminal, the program and its job's leader are the holder's
	// children until the holder has seen the job end and gone.
	reap_holder(0);
	if (pid_ > 0 && !termination_) {
		waitpid(pid_, nullptr, 0);
	}
	if (leader_ > 0) {
		waitpid(leader_, nullptr, 0);
	}
}

void Child::reap_holder(int options)
{
	if (holder_ > 0 && waitpid(holder_, nullptr, options) == holder_) {
		holder_ = -1;
	}
}

Child::~Child()
{
	kill_job();
	collect_job();
	close_fd(output_fd_);
	close_fd(error_fd_);
	close_fd(pidfd_);
	close_fd(memory_fd_);
}

} // namespace hello
