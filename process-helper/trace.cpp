// The tracer: lets a child that was started stopped at its exec run one system
// call at a time, and reads what each asks for from its memory.
#include "child.hpp"
#include "internal.hpp"

#include <algorithm>
#include <cerrno>
#include <csignal>
#include <iterator>
#include <sstream>
#include <stdexcept>
#include <utility>

#include <fcntl.h>
#include <sys/ptrace.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

namespace hello
{

bool is_wait(long number)
{
#ifdef SYS_nanosleep
	if (number == SYS_nanosleep) {
		return true;
	}
#endif
	return number == SYS_clock_nanosleep;
}

namespace
{

// The bytes that a call's pointer argument points to, which the call reads (a
// write's data, a wait's timespec), from `memory`, the traced process's
// /proc/PID/mem, which a tracer may read where a container's seccomp profile
// refuses it process_vm_readv. Every byte asked for, or an error that names
// the call: never fewer bytes than the call reads, which would misreport it.
std::string read_argument_bytes(int memory, pid_t pid, const Call &call)
{
	const char *name = "";
	std::uint64_t address = 0;
	std::size_t size = 0;
	if (call.number == SYS_write) {
		name = "write";
		address = call.args[1];
		size = std::min<std::uint64_t>(call.args[2], 4096);
	} else if (call.number == SYS_clock_nanosleep) {
		name = "clock_nanosleep";
		address = call.args[2];
		size = sizeof(timespec);
#ifdef SYS_nanosleep
	} else if (call.number == SYS_nanosleep) {
		name = "nanosleep";
		address = call.args[0];
		size = sizeof(timespec);
#endif
	}
	std::string bytes(size, '\0');
	std::size_t got = 0;
	while (got < size) {
		// Past what is mapped, the read stops short; the next one
		// fails, and says why.
		const auto n = pread(memory, bytes.data() + got, size - got,
		                     static_cast<off_t>(address + got));
		if (n > 0) {
			got += static_cast<std::size_t>(n);
			continue;
		}
		const int error = errno;
		std::ostringstream what;
		what << "cannot read from /proc/" << pid << "/mem the " << size
		     << " bytes at 0x" << std::hex << address << std::dec
		     << " that process " << pid << "'s " << name
		     << " points to (" << got << " read)";
		if (n == 0) {
			throw std::runtime_error(what.str() +
			                         ": its memory is gone");
		}
		errno = error;
		fail(what.str());
	}
	return bytes;
}

// The system call that a traced process is stopped at the entry of, or nothing
// if it is stopped at one's exit; `memory` is its /proc/PID/mem.
std::optional<Call> call_entered(pid_t pid, int memory)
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
	call.argument_bytes = read_argument_bytes(memory, pid, call);
	return call;
}

} // namespace

std::optional<Call> Child::next_call(Clock::time_point deadline)
{
	if (!tracing_) {
		int status = 0;
		if (waitpid(pid_, &status, 0) != pid_ || !WIFSTOPPED(status)) {
			throw std::runtime_error(
			        "the traced child did not stop at its exec; "
			        "was it started with Spawn::traced?");
		}
		if (ptrace(PTRACE_SETOPTIONS, pid_, nullptr,
		           PTRACE_O_TRACESYSGOOD | PTRACE_O_EXITKILL) < 0) {
			fail("ptrace: cannot trace the program (a container's "
			     "seccomp profile may forbid it)");
		}
		// Its memory from its exec on, which each call's bytes are
		// read from.
		const std::string memory =
		        "/proc/" + std::to_string(pid_) + "/mem";
		memory_fd_ = open(memory.c_str(), O_RDONLY | O_CLOEXEC);
		if (memory_fd_ < 0) {
			fail("cannot open " + memory +
			     " to read the traced program's calls");
		}
		tracing_ = true;
	}
	for (;;) {
		if (ptrace(PTRACE_SYSCALL, pid_, nullptr, deliver_) < 0) {
			fail("ptrace");
		}
		// Each system call stops it twice: look often.
		const auto stop =
		        next_stop(deadline, std::chrono::milliseconds(1));
		if (!stop) {
			deliver_ = 0;
			return std::nullopt;
		}
		// A signal for the child, not a system call, is passed on.
		deliver_ = *stop == (SIGTRAP | 0x80) ? 0 : *stop;
		if (deliver_ == 0) {
			if (auto call = call_entered(pid_, memory_fd_)) {
				return call;
			}
		}
	}
}

std::vector<Call> Child::trace(std::size_t waits, Clock::duration timeout)
{
	const auto deadline = Clock::now() + timeout;
	std::vector<Call> calls;
	std::size_t waited = 0;
	while (waited < waits) {
		auto call = next_call(deadline);
		if (!call) {
			break;
		}
		waited += is_wait(call->number) ? 1U : 0U;
		calls.push_back(std::move(*call));
	}
	if (!termination_) {
		kill(pid_, SIGKILL);
		wait(std::chrono::seconds(10));
	}
	return calls;
}

bool Child::hold_at_next_wait(Clock::duration timeout)
{
	const auto deadline = Clock::now() + timeout;
	while (const auto call = next_call(deadline)) {
		if (is_wait(call->number)) {
			return true;
		}
	}
	return false;
}

void Child::release()
{
	if (ptrace(PTRACE_DETACH, pid_, nullptr, deliver_) < 0) {
		fail("ptrace: cannot let the traced program go");
	}
	tracing_ = false;
	deliver_ = 0;
	close_fd(memory_fd_);
}

} // namespace hello
