// What the runner makes ready for a spawn before the fork (prepare.cpp).
#pragma once

#include "spawn.hpp"

#include <array>
#include <string>
#include <vector>

namespace hello
{

// The child's argument vector: the launcher's, the program and its arguments;
// for a terminal's script, the shell's, whose line runs those.
std::vector<std::string> argument_strings(const Command &command,
                                          const Spawn &spawn);
// The child's environment: the one it is given, or the runner's.
std::vector<std::string> environment_strings(const Spawn &spawn);
// The strings' data as exec takes them, ending with a null pointer; valid for
// as long as the strings are, unchanged.
std::vector<char *> pointers(std::vector<std::string> &strings);

// Throws std::invalid_argument where the spawn asks for what cannot go
// together: a child on a terminal that is traced too, or has a standard error
// of its own; a stamped output that is a terminal or a descriptor.
void refuse_what_cannot_go_together(const Spawn &spawn);

// Whether the child gets the null device as a standard descriptor.
bool needs_null_device(const Spawn &spawn);
int open_null_device();
// A new pty's master, with the path of its other side in `path`. The runner
// becomes the reaper of what its children leave: a terminal's program passes
// to it once the terminal's holder has gone, and so does any process that the
// program left behind.
int open_pty(std::array<char, 128> &path);
// Opens the output that Child reads, its read end first: a pipe, or for a
// stamped output a datagram socket whose reader gets each datagram with the
// time the kernel took it.
void open_output(bool stamped, std::array<int, 2> &ends);

} // namespace hello
