// What the forked side of a spawn is given, and what it runs from the fork to
// the exec, where only async-signal-safe calls may be made (forked.cpp).
#pragma once

#include "spawn.hpp"

#include <array>

#include <sys/types.h>

namespace hello
{

// What the forked side reports to the runner on its pipe: from a terminal's
// holder, the program's pid and that of its job's leader where another process
// leads it; or the errno of the step that failed.
enum class Report : int { program, leader, error };

// What a forked side becomes, all made before the fork: after it, nothing
// may allocate.
struct Launch {
	const Command *command;
	const Spawn *spawn;
	char *const *argv;
	char *const *envp;
};

// Runs in the forked child, in the process group that `group` leads, or in
// one of its own for 0, with `fds` as its standard input, output and error
// (-1: closed), and becomes the program; the errno of what failed goes to
// `report_fd`.
[[noreturn]] void become_program(const Launch &launch,
                                 const std::array<int, 3> &fds, pid_t group,
                                 int report_fd);

// Runs in the forked child, as an interactive shell does for its jobs: leads a
// session of its own with `terminal` as its controlling terminal, starts the
// program in it as the foreground job (after a pipeline's `first` command, if
// there is one), reports their pids and stays until the process that it
// started the program in, the program or the script's shell, has ended,
// leaving its status to the runner, which the job's processes then pass to.
// A hang-up ends it by SIGHUP, as it would a shell, and the kernel then hangs
// up the foreground job.
[[noreturn]] void hold_terminal(const Launch &program, const Launch *first,
                                const char *terminal, int error_fd,
                                int report_fd);

} // namespace hello
