// The pidfd of a terminal's program that its job's script collects, and how
// that program ended, which the kernel tells whoever holds the pidfd; and the
// finding of the program among the script's children.
#include "pidfd.hpp"

#include "child.hpp"
#include "internal.hpp"

#include <array>
#include <cstdint>
#include <string>
#include <thread>

#include <sys/ioctl.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

namespace hello
{

namespace
{

// The kernel's struct pidfd_info as far as the exit status, its first size
// (Linux 6.15's linux/pidfd.h, newer than the oldest headers built with).
struct PidfdInfo {
	std::uint64_t mask;
	std::uint64_t cgroupid;
	std::array<std::uint32_t, 11> ids; // pid, tgid, ppid, then uids, gids
	std::int32_t exit_status;
};
static_assert(sizeof(PidfdInfo) == 64);
constexpr std::uint64_t pidfd_info_exit = 1U << 3U;
constexpr unsigned long pidfd_get_info = _IOWR(0xFF, 11, PidfdInfo);

} // namespace

std::optional<int> exit_status(int pidfd)
{
	PidfdInfo info{};
	info.mask = pidfd_info_exit;
	if (pidfd < 0 || ioctl(pidfd, pidfd_get_info, &info) < 0 ||
	    (info.mask & pidfd_info_exit) == 0) {
		return std::nullopt;
	}
	return info.exit_status;
}

int open_pidfd(pid_t pid)
{
	return static_cast<int>(syscall(SYS_pidfd_open, pid, 0U));
}

bool pidfds_keep_exit_status()
{
	static const bool kept = [] {
		const pid_t child = fork();
		if (child < 0) {
			fail("fork");
		}
		if (child == 0) {
			_exit(3);
		}
		const int pidfd = open_pidfd(child);
		waitpid(child, nullptr, 0);
		const auto status = exit_status(pidfd);
		if (pidfd >= 0) {
			close(pidfd);
		}
		return status && WIFEXITED(*status) &&
		       WEXITSTATUS(*status) == 3;
	}();
	return kept;
}

namespace
{

// The file that process `pid` runs, or nothing once it has ended.
std::string executable(pid_t pid)
{
	std::array<char, 4096> path{};
	const std::string link = "/proc/" + std::to_string(pid) + "/exe";
	const auto size = readlink(link.c_str(), path.data(), path.size());
	return size < 0 ? std::string()
	                : std::string(path.data(),
	                              static_cast<std::size_t>(size));
}

} // namespace

pid_t started_by(pid_t shell, Clock::time_point deadline)
{
	const std::string own = executable(shell);
	for (;;) {
		for (const pid_t child : children_of(shell)) {
			const std::string runs = executable(child);
			if (!runs.empty() && runs != own) {
				return child;
			}
		}
		if (own.empty() || Clock::now() >= deadline) {
			return -1;
		}
		std::this_thread::sleep_for(std::chrono::milliseconds(1));
	}
}

} // namespace hello
