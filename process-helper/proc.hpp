// What the helper reads of a running process from the kernel's files under
// /proc, and the one limit that it changes (proc.cpp).
#pragma once

#include <optional>
#include <string>
#include <vector>

#include <sys/types.h>

namespace hello
{

// Everything a file holds, or nothing if it cannot be opened or read, as a
// file under /proc cannot once its process has gone.
std::string read_file(const std::string &path);
// Everything that the kernel's file NAME under /proc/PID holds, as read_file.
std::string read_proc(pid_t pid, const std::string &name);

// What the kernel's /proc/PID/stat says of a process (proc(5)): the fields
// that the helper and the benchmark read, each after its number there.
struct Stat {
	char state = '?';                // 3, R running, S sleeping and so on
	pid_t parent = -1;               // 4, ppid
	long minor_faults = 0;           // 10, minflt
	long major_faults = 0;           // 12, majflt
	long user_ticks = 0;             // 14, utime, in clock ticks
	long system_ticks = 0;           // 15, stime, in clock ticks
	long threads = 0;                // 20, num_threads
	unsigned long address_space = 0; // 23, vsize, in bytes
};
// What /proc/PID/stat says now, or nothing once the process has gone.
std::optional<Stat> stat_of(pid_t pid);

// What the kernel counts for a running process.
struct Usage {
	char state = '?';     // R running, S sleeping and so on (proc(5))
	long cpu_ticks = 0;   // user and system time, in clock ticks
	long threads = 0;     // threads in the process
	long write_calls = 0; // write system calls made, failed ones too
};
Usage usage(pid_t pid);

// The processes whose parent is `parent`, as /proc lists them now.
std::vector<pid_t> children_of(pid_t parent);

// Lifts a running process's soft file-size limit to its hard one.
void lift_file_size_limit(pid_t pid);

} // namespace hello
