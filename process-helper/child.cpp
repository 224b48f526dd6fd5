#include "child.hpp"

#include <algorithm>
#include <array>
#include <cerrno>
#include <csignal>
#include <cstring>
#include <fstream>
#include <iterator>
#include <ostream>
#include <sstream>
#include <stdexcept>
#include <thread>
#include <utility>

#include <dirent.h>
#include <fcntl.h>
#include <poll.h>
#include <sys/ioctl.h>
#include <sys/prctl.h>
#include <sys/ptrace.h>
#include <sys/resource.h>
#include <sys/syscall.h>
#include <sys/uio.h>
#include <sys/wait.h>
#include <unistd.h>

namespace hello
{

namespace
{

[[noreturn]] void fail(const std::string &what)
{
	throw std::runtime_error(what + ": " + std::strerror(errno));
}

void close_fd(int &fd)
{
	if (fd >= 0) {
		close(fd);
		fd = -1;
	}
}

std::vector<char *> pointers(std::vector<std::string> &strings)
{
	std::vector<char *> result;
	result.reserve(strings.size() + 1);
	for (auto &s : strings) {
		result.push_back(s.data());
	}
	result.push_back(nullptr);
	return result;
}

// How long one look at the output waits for it: the helper knows when a line
// came to within about this, where the machine lets it look in time.
constexpr int look_ms = 10;

int remaining_ms(Clock::time_point deadline)
{
	const auto left = std::chrono::ceil<std::chrono::milliseconds>(
	        deadline - Clock::now());
	return static_cast<int>(std::max<std::int64_t>(left.count(), 0));
}

// What the forked side reports to the runner on its pipe: the program's pid,
// from a terminal's holder, or the errno of the step that failed.
enum class Report : int { program, error };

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

// Runs in the forked child: only async-signal-safe calls from here on.
[[noreturn]] void become_program(const Command &command, const Spawn &spawn,
                                 const std::array<int, 3> &fds,
                                 char *const *argv, char *const *envp,
                                 int report_fd)
{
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
	if (setpgid(0, 0) < 0) {
		report_and_exit(report_fd);
	}
	if (spawn.on_terminal) {
		// The terminal's foreground group, taken as a shell's job takes
		// it: with SIGTTOU held off, which would stop a group in the
		// background that asks.
		sigset_t ttou;
		sigemptyset(&ttou);
		sigaddset(&ttou, SIGTTOU);
		sigprocmask(SIG_BLOCK, &ttou, nullptr);
		if (tcsetpgrp(STDIN_FILENO, getpid()) < 0) {
			report_and_exit(report_fd);
		}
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
		execve(command.program.c_str(), argv, envp);
	} else {
		execvpe(argv[0], argv, envp);
	}
	report_and_exit(report_fd);
}

// A copy of `fd` above the standard descriptors and the report's, 3.
int above_report(int fd, int report_fd)
{
	const int copy = fcntl(fd, F_DUPFD, 4);
	if (copy < 0) {
		report_and_exit(report_fd);
	}
	return copy;
}

// Runs in the forked child, as an interactive shell does for its jobs: leads a
// session of its own with `terminal` as its controlling terminal, starts the
// program in it as the foreground job, reports the program's pid and stays
// until the program has ended, leaving its status to the runner, which the
// program then passes to. A hang-up ends it by SIGHUP, as it would a shell,
// and the kernel then hangs up the foreground job.
// Only async-signal-safe calls from here on.
[[noreturn]] void hold_terminal(const Command &command, const Spawn &spawn,
                                const char *terminal, int error_fd,
                                char *const *argv, char *const *envp,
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

	const pid_t program = fork();
	if (program < 0) {
		report_and_exit(report_fd);
	}
	if (program == 0) {
		become_program(command, spawn, {0, 1, 2}, argv, envp,
		               report_fd);
	}
	report(report_fd, Report::program, program);
	close(report_fd);
	// Waits for its end without collecting its status.
	siginfo_t info{};
	while (waitid(P_PID, static_cast<id_t>(program), &info,
	              WEXITED | WNOWAIT) < 0 &&
	       errno == EINTR) {
	}
	_exit(0);
}

// The bytes that a call's pointer argument points to, from the traced process's
// memory: as many of them as could be read.
std::string read_argument_bytes(pid_t pid, const Call &call)
{
	std::uint64_t address = 0;
	std::size_t size = 0;
	if (call.number == SYS_write) {
		address = call.args[1];
		size = std::min<std::uint64_t>(call.args[2], 4096);
	} else if (call.number == SYS_clock_nanosleep) {
		address = call.args[2];
		size = sizeof(timespec);
#ifdef SYS_nanosleep
	} else if (call.number == SYS_nanosleep) {
		address = call.args[0];
		size = sizeof(timespec);
#endif
	}
	std::string bytes(size, '\0');
	iovec local{bytes.data(), size};
	// An address in the child's memory, not in ours.
	// NOLINTNEXTLINE(performance-no-int-to-ptr,cppcoreguidelines-pro-type-reinterpret-cast)
	iovec remote{reinterpret_cast<void *>(address), size};
	const auto got = process_vm_readv(pid, &local, 1, &remote, 1, 0);
	bytes.resize(got < 0 ? 0 : static_cast<std::size_t>(got));
	return bytes;
}

// The system call that a traced process is stopped at the entry of, or nothing
// if it is stopped at one's exit.
std::optional<Call> call_entered(pid_t pid)
{
	__ptrace_syscall_info info{};
	if (ptrace(PTRACE_GET_SYSCALL_INFO, pid, sizeof info, &info) < 0) {
		fail("ptrace: cannot read the system call (Linux 5.3 or later "
		     "can)");
	}
	if (info.op != PTRACE_SYSCALL_INFO_ENTRY) {
		return std::nullopt;
	}
	Call call;
	// The kernel's own layout: which member holds is told by `op`.
	// NOLINTBEGIN(cppcoreguidelines-pro-type-union-access)
	call.number = static_cast<long>(info.entry.nr);
	std::copy(std::begin(info.entry.args), std::end(info.entry.args),
	          call.args.begin());
	// NOLINTEND(cppcoreguidelines-pro-type-union-access)
	call.argument_bytes = read_argument_bytes(pid, call);
	return call;
}

// The child's argument vector: the launcher's, the program and its arguments.
std::vector<std::string> argument_strings(const Command &command,
                                          const Spawn &spawn)
{
	std::vector<std::string> strings;
	if (!spawn.empty_argv) {
		strings = command.launcher;
		strings.push_back(command.program);
		strings.insert(strings.end(), spawn.args.begin(),
		               spawn.args.end());
	}
	return strings;
}

// The child's environment: the one it is given, or the runner's.
std::vector<std::string> environment_strings(const Spawn &spawn)
{
	if (spawn.environment) {
		return *spawn.environment;
	}
	std::vector<std::string> strings;
	for (char **e = environ; *e != nullptr; ++e) {
		strings.emplace_back(*e);
	}
	return strings;
}

bool needs_null_device(const Spawn &spawn)
{
	return spawn.input.kind == Stdio::Kind::null_device ||
	       (spawn.output && spawn.output->kind == Stdio::Kind::null_device);
}

int open_null_device()
{
	const int fd = open("/dev/null", O_RDWR | O_CLOEXEC);
	if (fd < 0) {
		fail("open /dev/null");
	}
	return fd;
}

// A new pty's master, with the path of its other side in `path`. The runner
// becomes the reaper of what its children leave: a terminal's program passes
// to it once the terminal's holder has gone, and so does any process that the
// program left behind.
int open_pty(std::array<char, 128> &path)
{
	const int master = posix_openpt(O_RDWR | O_NOCTTY | O_CLOEXEC);
	if (master < 0 || grantpt(master) < 0 || unlockpt(master) < 0 ||
	    ptsname_r(master, path.data(), path.size()) != 0) {
		fail("cannot open a pty");
	}
	if (prctl(PR_SET_CHILD_SUBREAPER, 1) < 0) {
		fail("prctl");
	}
	return master;
}

// What the forked side reported until the program's exec closed the pipe: the
// program's pid, where a terminal's holder started it, or -1, and the errno of
// a step that failed, or 0.
std::pair<pid_t, int> read_reports(int fd)
{
	std::pair<pid_t, int> reported{-1, 0};
	std::array<int, 2> message{};
	while (read(fd, message.data(), sizeof message) == sizeof message) {
		if (message[0] == static_cast<int>(Report::program)) {
			reported.first = message[1];
		} else {
			reported.second = message[1];
		}
	}
	return reported;
}

} // namespace

bool is_wait(long number)
{
#ifdef SYS_nanosleep
	if (number == SYS_nanosleep) {
		return true;
	}
#endif
	return number == SYS_clock_nanosleep;
}

Command &program_command()
{
	static Command command;
	return command;
}

std::ostream &operator<<(std::ostream &out, const Termination &termination)
{
	if (termination.signalled) {
		return out << "killed by signal " << termination.value << " ("
		           << strsignal(termination.value) << ")";
	}
	return out << "exited with status " << termination.value;
}

std::string read_file(const std::string &path)
{
	std::ifstream in(path, std::ios::binary);
	try {
		return {std::istreambuf_iterator<char>(in),
		        std::istreambuf_iterator<char>()};
	} catch (const std::ios_base::failure &) {
		return {};
	}
}

std::string read_proc(pid_t pid, const std::string &name)
{
	return read_file("/proc/" + std::to_string(pid) + "/" + name);
}

std::vector<pid_t> children_of(pid_t parent)
{
	std::vector<pid_t> children;
	DIR *proc = opendir("/proc");
	if (proc == nullptr) {
		fail("opendir /proc");
	}
	while (const dirent *entry = readdir(proc)) {
		const std::string name = &entry->d_name[0];
		if (name.find_first_not_of("0123456789") != std::string::npos) {
			continue;
		}
		const pid_t pid = std::stoi(name);
		const std::string text = read_proc(pid, "stat");
		const auto name_end = text.rfind(')');
		if (name_end == std::string::npos) {
			continue; // gone since the listing
		}
		std::istringstream fields(text.substr(name_end + 2));
		std::string state;
		pid_t ppid = -1;
		if (fields >> state >> ppid && ppid == parent) {
			children.push_back(pid);
		}
	}
	closedir(proc);
	return children;
}

Usage usage(pid_t pid)
{
	const std::string dir = "/proc/" + std::to_string(pid) + "/";
	Usage result;

	const std::string text = read_proc(pid, "stat");
	// The command name in parentheses may hold spaces: count from its end.
	const auto name_end = text.rfind(')');
	if (name_end == std::string::npos) {
		throw std::runtime_error("cannot read " + dir + "stat");
	}
	std::istringstream fields(text.substr(name_end + 2));
	std::vector<std::string> field{
	        std::istream_iterator<std::string>(fields),
	        std::istream_iterator<std::string>()};
	// Fields from the third on: state is the 3rd, utime the 14th, stime
	// the 15th, num_threads the 20th (proc(5)).
	result.state = field.at(0).front();
	result.cpu_ticks = std::stol(field.at(11)) + std::stol(field.at(12));
	result.threads = std::stol(field.at(17));

	std::istringstream io(read_proc(pid, "io"));
	std::string key;
	long value = 0;
	bool found = false;
	while (io >> key >> value) {
		if (key == "syscw:") {
			result.write_calls = value;
			found = true;
		}
	}
	if (!found) {
		throw std::runtime_error(
		        "cannot read syscw from " + dir +
		        "io: the kernel needs CONFIG_TASK_IO_ACCOUNTING");
	}
	return result;
}

void lift_file_size_limit(pid_t pid)
{
	rlimit limit{};
	if (prlimit(pid, RLIMIT_FSIZE, nullptr, &limit) < 0) {
		fail("prlimit");
	}
	limit.rlim_cur = limit.rlim_max;
	if (prlimit(pid, RLIMIT_FSIZE, &limit, nullptr) < 0) {
		fail("prlimit");
	}
}

Child::Child(const Spawn &spawn) : Child(program_command(), spawn) {}

Child::Child(const Command &command, const Spawn &spawn)
{
	auto argv_strings = argument_strings(command, spawn);
	auto env_strings = environment_strings(spawn);
	const auto argv = pointers(argv_strings);
	const auto envp = pointers(env_strings);

	if (spawn.on_terminal && spawn.traced) {
		throw std::invalid_argument(
		        "a child on a terminal cannot be traced too");
	}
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
	} else if (!spawn.output && pipe2(out.data(), O_CLOEXEC) < 0) {
		fail("pipe");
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
	        spawn.output ? source(*spawn.output) : out[1], err[1]};

	started_ = Clock::now();
	running_look_ = started_;
	empty_look_ = started_;
	const pid_t forked = fork();
	if (forked < 0) {
		fail("fork");
	}
	if (forked == 0) {
		if (spawn.on_terminal) {
			hold_terminal(command, spawn, terminal.data(), err[1],
			              argv.data(), envp.data(), report[1]);
		}
		become_program(command, spawn, fds, argv.data(), envp.data(),
		               report[1]);
	}
	(spawn.on_terminal ? holder_ : pid_) = forked;

	close_fd(out[1]);
	close_fd(err[1]);
	close_fd(report[1]);
	close_fd(null_fd);
	output_fd_ = spawn.on_terminal ? master : out[0];
	error_fd_ = err[0];
	fcntl(error_fd_, F_SETFL, O_NONBLOCK);

	const auto [program, error] = read_reports(report[0]);
	close_fd(report[0]);
	if (spawn.on_terminal) {
		pid_ = program;
	}
	if (error != 0 || pid_ < 0) {
		reap_holder(0);
		if (pid_ > 0) {
			waitpid(pid_, nullptr, 0);
		}
		pid_ = -1;
		close_fd(output_fd_);
		close_fd(error_fd_);
		errno = error;
		fail("cannot start " + argv_strings.front());
	}
}

Child::~Child()
{
	if (pid_ > 0 && !termination_) {
		kill(pid_, SIGKILL);
		// On a terminal, it is the holder's child until the holder
		// has seen it end and gone.
		reap_holder(0);
		waitpid(pid_, nullptr, 0);
	}
	reap_holder(0);
	close_fd(output_fd_);
	close_fd(error_fd_);
}

void Child::reap_holder(int options)
{
	if (holder_ > 0 && waitpid(holder_, nullptr, options) == holder_) {
		holder_ = -1;
	}
}

Child::Read Child::read_some(Clock::time_point deadline)
{
	// Short looks, each timed from before it starts: a look that finds
	// nothing proves the output empty from then on, and bytes that the
	// next look finds came after it.
	for (;;) {
		if (output_fd_ < 0) {
			return Read::ended;
		}
		const auto looked = Clock::now();
		pollfd ready{output_fd_, POLLIN, 0};
		const int n = poll(&ready, 1,
		                   std::min(remaining_ms(deadline), look_ms));
		if (n < 0 && errno != EINTR) {
			fail("poll");
		}
		if (n == 0) {
			empty_look_ = looked;
			if (Clock::now() >= deadline) {
				return Read::nothing;
			}
		}
		if (n <= 0) {
			continue;
		}
		std::array<char, 65536> buffer{};
		const auto got = read(output_fd_, buffer.data(), buffer.size());
		const auto now = Clock::now();
		// A pty's master reads EIO once no one holds its other side.
		if (got == 0 || (got < 0 && errno == EIO)) {
			close_fd(output_fd_);
			return Read::ended;
		}
		if (got < 0) {
			fail("read");
		}
		const auto size = static_cast<std::size_t>(got);
		output_.append(buffer.data(), size);
		pending_.append(buffer.data(), size);
		const auto feeds =
		        std::count(buffer.begin(), buffer.begin() + got, '\n');
		line_feeds_.insert(line_feeds_.end(),
		                   static_cast<std::size_t>(feeds),
		                   Seen{empty_look_, now});
		return Read::got;
	}
}

std::optional<Line> Child::next_line(Clock::duration timeout)
{
	const auto deadline = Clock::now() + timeout;
	for (;;) {
		const auto feed = pending_.find('\n');
		if (feed != std::string::npos) {
			Line line{line_feeds_.front(),
			          pending_.substr(0, feed + 1)};
			pending_.erase(0, feed + 1);
			line_feeds_.erase(line_feeds_.begin());
			return line;
		}
		if (read_some(deadline) != Read::got) {
			return std::nullopt;
		}
	}
}

bool Child::read_to_end(Clock::duration timeout)
{
	const auto deadline = Clock::now() + timeout;
	for (;;) {
		switch (read_some(deadline)) {
		case Read::got:
			break;
		case Read::nothing:
			return false;
		case Read::ended:
			return true;
		}
	}
}

void Child::close_output()
{
	close_fd(output_fd_);
}

void Child::type(const std::string &keys) const
{
	if (write(output_fd_, keys.data(), keys.size()) !=
	    static_cast<ssize_t>(keys.size())) {
		fail("cannot type at the terminal");
	}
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

std::vector<Call> Child::trace(std::size_t waits, Clock::duration timeout)
{
	const auto deadline = Clock::now() + timeout;
	int status = 0;
	if (waitpid(pid_, &status, 0) != pid_ || !WIFSTOPPED(status)) {
		throw std::runtime_error(
		        "the traced child did not stop at its exec; was it "
		        "started with Spawn::traced?");
	}
	if (ptrace(PTRACE_SETOPTIONS, pid_, nullptr,
	           PTRACE_O_TRACESYSGOOD | PTRACE_O_EXITKILL) < 0) {
		fail("ptrace: cannot trace the program (a container's seccomp "
		     "profile may forbid it)");
	}
	std::vector<Call> calls;
	std::size_t waited = 0;
	int deliver = 0;
	while (waited < waits) {
		if (ptrace(PTRACE_SYSCALL, pid_, nullptr, deliver) < 0) {
			fail("ptrace");
		}
		// Each system call stops it twice: look often.
		const auto stop =
		        next_stop(deadline, std::chrono::milliseconds(1));
		if (!stop) {
			break;
		}
		// A signal for the child, not a system call, is passed on.
		deliver = *stop == (SIGTRAP | 0x80) ? 0 : *stop;
		if (deliver == 0) {
			if (auto call = call_entered(pid_)) {
				waited += is_wait(call->number) ? 1U : 0U;
				calls.push_back(std::move(*call));
			}
		}
	}
	if (!termination_) {
		kill(pid_, SIGKILL);
		wait(std::chrono::seconds(10));
	}
	return calls;
}

std::optional<int> Child::next_stop(Clock::time_point deadline,
                                    Clock::duration poll)
{
	for (;;) {
		int status = 0;
		const auto looked = Clock::now();
		const pid_t done = waitpid(pid_, &status, WNOHANG);
		if (done < 0 && errno == ECHILD && holder_ > 0) {
			// Still the terminal's holder's child, which passes to
			// the runner once the holder has gone.
			reap_holder(WNOHANG);
		} else if (done < 0) {
			fail("waitpid");
		} else if (done == pid_) {
			if (WIFSTOPPED(status)) {
				return WSTOPSIG(status);
			}
			note_termination(status);
			return std::nullopt;
		} else {
			running_look_ = looked;
		}
		if (Clock::now() >= deadline) {
			return std::nullopt;
		}
		std::this_thread::sleep_for(poll);
	}
}

void Child::note_termination(int status)
{
	ending_ = Seen{running_look_, Clock::now()};
	reap_holder(0);
	termination_ = WIFSIGNALED(status)
	                       ? Termination::by_signal(WTERMSIG(status))
	                       : Termination::exited(WEXITSTATUS(status));
}

void Child::signal(int signo) const
{
	if (kill(pid_, signo) < 0) {
		fail("kill");
	}
}

std::optional<Termination> Child::wait(Clock::duration timeout)
{
	// A child that is not traced reports no stops, only its end.
	if (!termination_) {
		next_stop(Clock::now() + timeout, std::chrono::milliseconds(5));
	}
	return termination_;
}

std::string Child::error_output()
{
	std::array<char, 4096> buffer{};
	for (;;) {
		const auto got = read(error_fd_, buffer.data(), buffer.size());
		if (got <= 0) {
			break;
		}
		error_.append(buffer.data(), static_cast<std::size_t>(got));
	}
	return error_;
}

} // namespace hello
