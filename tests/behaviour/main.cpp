// Runs the behaviour suite against the program named on the command line.
#include "harness.hpp"

#include <gtest/gtest.h>

#include <cstdio>
#include <string>
#include <vector>

#include <unistd.h>

int main(int argc, char **argv)
{
	testing::InitGoogleTest(&argc, argv);
	std::vector<std::string> command(argv + 1, argv + argc);
	if (command.empty()) {
		if (GTEST_FLAG_GET(list_tests)) {
			return RUN_ALL_TESTS();
		}
		std::fprintf(
		        stderr,
		        "usage: %s [gtest options] [launcher ...] program\n",
		        argv[0]);
		return 2;
	}

	// Children run in directories of their own, so each relative path on
	// the command line (the program, and a launcher's argument that names
	// a file, such as an emulator's root) is made absolute. A launcher
	// itself without a slash is found on PATH as it stands.
	std::vector<char> cwd(4096);
	if (getcwd(cwd.data(), cwd.size()) == nullptr) {
		std::perror("getcwd");
		return 2;
	}
	for (std::string &argument : command) {
		if (argument.empty() || argument.front() == '/' ||
		    argument.front() == '-') {
			continue;
		}
		const bool is_program = &argument == &command.back();
		if (is_program || (argument.find('/') != std::string::npos &&
		                   access(argument.c_str(), F_OK) == 0)) {
			argument.insert(0, std::string(cwd.data()) + '/');
		}
	}

	hello::Command &program = hello::program_command();
	program.program = command.back();
	command.pop_back();
	program.launcher = command;
	if (access(program.program.c_str(), X_OK) != 0) {
		std::fprintf(stderr, "%s: no program to test at %s\n", argv[0],
		             program.program.c_str());
		return 2;
	}
	return RUN_ALL_TESTS();
}
