// What the process helper's own files share, and callers never include: how a
// failed call is reported, closing a descriptor, and the clock's arithmetic.
#pragma once

#include "spawn.hpp"

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstdint>
#include <cstring>
#include <ctime>
#include <stdexcept>
#include <string>

#include <unistd.h>

namespace hello
{

// Throws, naming `what` and the reason that errno gives.
[[noreturn]] inline void fail(const std::string &what)
{
	throw std::runtime_error(what + ": " + std::strerror(errno));
}

// Closes `fd` if it is open, and marks it closed.
inline void close_fd(int &fd)
{
	if (fd >= 0) {
		close(fd);
		fd = -1;
	}
}

// The milliseconds left until `deadline`, rounded up, or 0 once it has passed:
// a timeout for poll(2).
inline int remaining_ms(Clock::time_point deadline)
{
	const auto left = std::chrono::ceil<std::chrono::milliseconds>(
	        deadline - Clock::now());
	return static_cast<int>(std::max<std::int64_t>(left.count(), 0));
}

// A time of the wall clock, as a duration since its epoch.
inline Clock::duration since_epoch(const timespec &time)
{
	return std::chrono::duration_cast<Clock::duration>(
	        std::chrono::seconds(time.tv_sec) +
	        std::chrono::nanoseconds(time.tv_nsec));
}

} // namespace hello
