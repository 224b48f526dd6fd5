// The kernel's files under /proc, as the helper reads them, and the file-size
// limit of a running process.
#include "proc.hpp"

#include "internal.hpp"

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

} // namespace hello
