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

// A program (or a function) running in a child process, its standard
// output and error on pipes of ours until finish_child reads them.
struct Child {
    pid_t pid = -1;
    int out = -1;
    int err = -1;
};

// Starts `body` in a child process set up as run_program sets up a program
// (in `dir` unless it is empty, the descriptors, the user, the
// environment); what it returns is the child's exit status.
Child start_child(const std::function<int()>& body, const std::string& dir, const RunOptions& options = {});
// Starts `program` with `args` in `dir` the same way.
Child start_program(const std::string& program, const std::vector<std::string>& args, const std::string& dir,
                    const RunOptions& options = {});
// Reads the child's output to its end and waits for it.
ProgramRun finish_child(Child& child);

// Runs `program` with `args` in `dir`, without the drop-file environment
// variables (RA, QUICK, PCB, BBS), and collects its output.
ProgramRun run_program(const std::string& program, const std::vector<std::string>& args, const std::string& dir,
                       const RunOptions& options = {});
// Runs `body` in a child process to its end, the same way.
ProgramRun run_in_child(const std::function<int()>& body, const std::string& dir = "",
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
