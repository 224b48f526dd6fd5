// The kernel's files under /proc, as the helper reads them, and the file-size
// limit of a running process.
#include "proc.hpp"

#include "internal.hpp"

#include <cstddef>
#include <fstream>
#include <iterator>
#include <sstream>
#include <stdexcept>

#include <dirent.h>
#include <sys/resource.h>

namespace hello
{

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

std::optional<Stat> stat_of(pid_t pid)
{
	const std::string text = read_proc(pid, "stat");
	// The command name in parentheses may hold spaces: count from its end.
	const auto name_end = text.rfind(')');
	if (name_end == std::string::npos || name_end + 2 > text.size()) {
		return std::nullopt;
	}
	std::istringstream fields(text.substr(name_end + 2));
	const std::vector<std::string> field{
	        std::istream_iterator<std::string>(fields),
	        std::istream_iterator<std::string>()};
	// Numbered as proc(5) numbers them: the state, the first after the
	// name, is the 3rd, and the last read here, vsize, the 23rd.
	if (field.size() < 23 - 2) {
		return std::nullopt;
	}
	const auto number = [&field](std::size_t n) -> const std::string & {
		return field.at(n - 3);
	};
	Stat stat;
	stat.state = number(3).front();
	stat.parent = std::stoi(number(4));
	stat.minor_faults = std::stol(number(10));
	stat.major_faults = std::stol(number(12));
	stat.user_ticks = std::stol(number(14));
	stat.system_ticks = std::stol(number(15));
	stat.threads = std::stol(number(20));
	stat.address_space = std::stoul(number(23));
	return stat;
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
		// Nothing where it has gone since the listing.
		const auto stat = stat_of(pid);
		if (stat && stat->parent == parent) {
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

	const auto stat = stat_of(pid);
	if (!stat) {
		throw std::runtime_error("cannot read " + dir + "stat");
	}
	result.state = stat->state;
	result.cpu_ticks = stat->user_ticks + stat->system_ticks;
	result.threads = stat->threads;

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

} // namespace hello
