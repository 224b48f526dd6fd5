// The pidfd of a terminal's program that its job's script collects, and how
// that program ended (pidfd.cpp).
#pragma once

#include "spawn.hpp"

#include <chrono>
#include <optional>

#include <sys/types.h>

namespace hello
{

// A pidfd of process `pid`, or -1 with errno set.
int open_pidfd(pid_t pid);
// How the process that `pidfd` refers to ended, as waitpid gives it, once some
// process has collected it and where the kernel keeps that; else nothing.
std::optional<int> exit_status(int pidfd);

// How long a terminal's script may take to start the program: generous, for a
// loaded machine.
inline constexpr auto script_start_allowance = std::chrono::seconds(10);
// The child in which the script `shell` has started the program, once that
// runs a file other than the shell's; -1 if none does by the deadline.
pid_t started_by(pid_t shell, Clock::time_point deadline);

} // namespace hello
