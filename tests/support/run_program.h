// Runs one of the tree's programs to its end, the way a sysop or a service
// manager starts it: in a directory, with standard input from /dev/null (or
// a descriptor of the test's), descriptors handed over at given numbers,
// and, for a test run as root, as another user.
#pragma once

#include <sys/types.h>

#include <functional>
#include <string>
#include <utility>
#include <vector>

namespace e2e {

struct ProgramRun {
    int status = -1;  // exit code; -1 when the program did not exit normally
    std::string out;  // standard output
    std::string err;  // standard error
};

struct RunOptions {
    // {number in the program, our descriptor}: handed over at that number.
    std::vector<std::pair<int, int>> fds;
    int stdin_fd = -1;  // standard input (-1: /dev/null)
    uid_t uid = 0;      // run as this user and group when non-zero (the test must be root)
    std::vector<std::string> env;  // "NAME=value" added to the environment
};

// Runs `program` with `args` in `dir`, without the drop-file environment
// variables (RA, QUICK, PCB, BBS), and collects its output.
ProgramRun run_program(const std::string& program, const std::vector<std::string>& args, const std::string& dir,
                       const RunOptions& options = {});

// Starts quib-admin with `args` in `dir`, standard input from /dev/null and
// its output into dir/admin.out and dir/admin.err, and returns at once with
// its process id; `before_exec` runs in the child just before the program
// (to set its environment).
pid_t spawn_admin(const std::string& dir, const std::vector<std::string>& args,
                  const std::function<void()>& before_exec = {});

// The user id that owns nothing of the test's: "nobody".
uid_t nobody_uid();

// One line per entry under `dir` (name, size, last-write time, mode), to
// compare a directory before and after a run.
std::string directory_state(const std::string& dir);

}  // namespace e2e
