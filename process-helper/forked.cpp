// What the forked side of a spawn runs, from the fork to the exec. Its rule:
// only async-signal-safe calls (signal-safety(7)). The runner may run other
// threads, as the benchmark's do, and a lock that one of them held at the fork
// stays held in the child for good: nothing here allocates, locks or throws,
// and all that it needs was made before the fork.
#include "forked.hpp"

#include <array>
#include <cerrno>
#include <csignal>
#include <cstddef>

#include <fcntl.h>
#include <sys/ioctl.h>
#include <sys/ptrace.h>
#include <sys/resource.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

namespace hello
{

namespace
{

void report(int report_fd, Report kind, int value)
{
	const std::array<int, 2> message{static_cast<int>(kind), value};
	write(report_fd, message.data(), sizeof message);
}

[[noreturn]] void report_and_exit(int report_fd)
{
	report(report_fd, Report::error, errno);
	_exit(127);
}

// Makes the process group `group` the foreground of the terminal on standard
// input, as a shell does for a job: with SIGTTOU held off, which would stop a
// process in the background that asks.
void take_foreground(pid_t group, int report_fd)
{
	sigset_t ttou;
	sigemptyset(&ttou);
	sigaddset(&ttou, SIGTTOU);
	sigprocmask(SIG_BLOCK, &ttou, nullptr);
	if (tcsetpgrp(STDIN_FILENO, group) < 0) {
		report_and_exit(report_fd);
	}
}

} // namespace

[[noreturn]] void become_program(const Launch &launch,
                                 const std::array<int, 3> &fds, pid_t group,
                                 int report_fd)
{
	const Spawn &spawn = *launch.spawn;
	for (int target = 0; target < 3; ++target) {
		const int source = fds.at(static_cast<std::size_t>(target));
		if (source < 0) {
			close(target);
		} else if (source != target && dup2(source, target) < 0) {
			report_and_exit(report_fd);
		}
	}

	// A process group of its own, as a shell gives a job: the kernel
	// hangs up a stopped process whose group is orphaned, and the
	// runner's group is orphaned once whoever started the runner is gone.
	if (setpgid(0, group) < 0) {
		report_and_exit(report_fd);
	}
	if (spawn.on_terminal && group == 0) {
		take_foreground(getpid(), report_fd);
	}

	for (int signo = 1; signo < NSIG; ++signo) {
		if (signo != SIGKILL && signo != SIGSTOP) {
			std::signal(signo, SIG_DFL);
		}
	}
	for (const int signo : spawn.ignored) {
		std::signal(signo, SIG_IGN);
	}
	if (spawn.file_size_limit) {
		std::signal(SIGXFSZ, SIG_IGN);
		rlimit limit{};
		if (getrlimit(RLIMIT_FSIZE, &limit) < 0) {
			report_and_exit(report_fd);
		}
		limit.rlim_cur = *spawn.file_size_limit;
		if (setrlimit(RLIMIT_FSIZE, &limit) < 0) {
			report_and_exit(report_fd);
		}
	}
	sigset_t none;
	sigemptyset(&none);
	sigprocmask(SIG_SETMASK, &none, nullptr);

	if (!spawn.directory.empty() && chdir(spawn.directory.c_str()) < 0) {
		report_and_exit(report_fd);
	}
	if (spawn.traced && ptrace(PTRACE_TRACEME, 0, nullptr, nullptr) < 0) {
		report_and_exit(report_fd);
	}
	if (spawn.empty_argv) {
		execve(launch.command->program.c_str(), launch.argv,
		       launch.envp);
	} else {
		execvpe(launch.argv[0], launch.argv, launch.envp);
	}
	report_and_exit(report_fd);
}

namespace
{

// A copy of `fd` above the standard descriptors and the report's, 3.
int above_report(int fd, int report_fd)
{
	const int copy = fcntl(fd, F_DUPFD, 4);
	if (copy < 0) {
		report_and_exit(report_fd);
	}
	return copy;
}

// Starts a pipeline's first command from a terminal's holder, with its output
// into a new pipe, whose read end it leaves in `between`, as the leader of a
// process group that is the terminal's foreground; its pid.
pid_t start_first(const Launch &first, std::array<int, 2> &between,
                  int report_fd)
{
	if (pipe2(between.data(), O_CLOEXEC) < 0) {
		report_and_exit(report_fd);
	}
	const pid_t leader = fork();
	if (leader < 0) {
		report_and_exit(report_fd);
	}
	if (leader == 0) {
		become_program(first, {0, between[1], 2}, 0, report_fd);
	}
	close(between[1]);
	// Here too, as a shell does, so that the group is there for the
	// program to join, and the foreground before the program starts.
	if (setpgid(leader, leader) < 0 && errno != EACCES) {
		report_and_exit(report_fd);
	}
	take_foreground(leader, report_fd);
	report(report_fd, Report::leader, leader);
	return leader;
}

} // namespace

[[noreturn]] void hold_terminal(const Launch &program, const Launch *first,
                                const char *terminal, int error_fd,
                                int report_fd)
{
	if (setsid() < 0) {
		report_and_exit(report_fd);
	}
	const int tty = open(terminal, O_RDWR | O_NOCTTY);
	if (tty < 0 || ioctl(tty, TIOCSCTTY, 0) < 0) {
		report_and_exit(report_fd);
	}
	// Input and output on the terminal, errors to the helper's pipe, the
	// report at 3, for the program to inherit; nothing else of the
	// runner's, whose descriptors this process would otherwise keep open.
	const std::array<int, 4> sources{above_report(tty, report_fd),
	                                 above_report(tty, report_fd),
	                                 above_report(error_fd, report_fd),
	                                 above_report(report_fd, report_fd)};
	for (int target = 0; target < 4; ++target) {
		if (dup2(sources.at(static_cast<std::size_t>(target)), target) <
		    0) {
			report_and_exit(report_fd);
		}
	}
	report_fd = 3;
	fcntl(report_fd, F_SETFD, FD_CLOEXEC);
	if (syscall(SYS_close_range, 4U, ~0U, 0U) < 0) {
		for (int fd = 4; fd < 1024; ++fd) {
			close(fd);
		}
	}
	for (int signo = 1; signo < NSIG; ++signo) {
		if (signo != SIGKILL && signo != SIGSTOP) {
			std::signal(signo, SIG_DFL);
		}
	}

	pid_t group = 0;
	std::array<int, 2> between{STDIN_FILENO, -1};
	if (first != nullptr) {
		group = start_first(*first, between, report_fd);
	}
	const pid_t started = fork();
	if (started < 0) {
		report_and_exit(report_fd);
	}
	if (started == 0) {
		become_program(program, {between[0], 1, 2}, group, report_fd);
	}
	if (first != nullptr) {
		close(between[0]);
	}
	report(report_fd,
	       program.spawn->job == Spawn::Job::script ? Report::leader
	                                                : Report::program,
	       started);
	close(report_fd);
	// Waits for its end without collecting its status.
	siginfo_t info{};
	while (waitid(P_PID, static_cast<id_t>(started), &info,
	              WEXITED | WNOWAIT) < 0 &&
	       errno == EINTR) {
	}
	_exit(0);
}

} // namespace hello
