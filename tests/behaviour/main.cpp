// Runs the behaviour suite against the program named on the command line.
#include "child.hpp"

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

	hello::Command &program = hello::program_command();
	program.program = command.back();
	command.pop_back();
	program.launcher = command;
	// Children run in directories of their own.
	if (program.program.front() != '/') {
		std::vector<char> cwd(4096);
		if (getcwd(cwd.data(), cwd.size()) == nullptr) {
			std::perror("getcwd");
			return 2;
		}
		program.program =
		        std::string(cwd.data()) + "/" + program.program;
	}
	if (access(program.program.c_str(), X_OK) != 0) {
		std::fprintf(stderr, "%s: no program to test at %s\n", argv[0],
		             program.program.c_str());
		return 2;
	}
	return RUN_ALL_TESTS();
}
