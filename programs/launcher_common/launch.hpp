// Small process and path helpers shared by the desktop helper programs
// (app_launcher, url_handler, KWOSnapF) and the console programs (kwo,
// kwo_machine, batchrun). No toolkit, no core library.
#pragma once

#include <string>
#include <vector>

namespace kwo_launch {

// The path of the running program's file with links resolved
// (/proc/self/exe); empty when it cannot be read.
std::string self_exe();

// The path without its last component and the separators before it
// ("/a/b//c" -> "/a/b", "/a" -> "/", "c" -> "").
std::string parent_dir(const std::string& path);

// Starts `path` with exactly the arguments `argv` (argv[0] included) in a
// session of its own, standard input from /dev/null, and does not wait for
// it. Returns 0 when the program was started, else the errno value (a
// program that cannot be executed is reported here, not by the child).
int spawn_detached(const std::string& path, const std::vector<std::string>& argv);

// Runs a command line through /bin/sh -c, detached as above.
int run_shell_detached(const std::string& command);

// Opens /dev/null on each standard stream (0, 1, 2) the program was started
// without (closed by its caller), so that no descriptor opened later (a
// wake-up pipe, a log, a session's pipes) takes its number and stands in
// for it: statements read from an internal pipe for ever, results written
// into a log. Called first in main.
void open_missing_std_streams();

}  // namespace kwo_launch
