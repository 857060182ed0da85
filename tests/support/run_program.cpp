// Running a program of the tree (or a function) in a child process to its end.
#include "tests/support/run_program.h"

#include <fcntl.h>
#include <grp.h>
#include <poll.h>
#include <pwd.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <set>

namespace e2e {

namespace {

// Reads both pipes until both are at their end.
void drain(int out, int err, std::string* out_text, std::string* err_text) {
    pollfd fds[2] = {{out, POLLIN, 0}, {err, POLLIN, 0}};
    std::string* texts[2] = {out_text, err_text};
    int open = 2;
    while (open > 0) {
        // The 30 seconds bound a silence on both pipes at once, not the whole run: output on
        // either starts the wait afresh.
        if (poll(fds, 2, 30000) <= 0) break;  // a bound for a program that hangs
        for (int i = 0; i < 2; ++i) {
            if (fds[i].fd < 0 || fds[i].revents == 0) continue;
            char buffer[4096];
            ssize_t n = read(fds[i].fd, buffer, sizeof buffer);
            if (n > 0) {
                texts[i]->append(buffer, static_cast<size_t>(n));
            } else {
                // poll skips a negative descriptor and leaves its revents at 0, so a finished pipe
                // no longer wakes the loop while the other is open.
                fds[i].fd = -1;
                --open;
            }
        }
    }
}

}  // namespace

Child start_child(const std::function<int()>& body, const std::string& dir, const RunOptions& options) {
    Child child;
    int out[2], err[2];
    if (pipe(out) != 0) return child;
    if (pipe(err) != 0) {
        close(out[0]);
        close(out[1]);
        return child;
    }
    child.pid = fork();
    if (child.pid == 0) {
        int in = options.stdin_fd >= 0 ? options.stdin_fd : open("/dev/null", O_RDONLY);
        dup2(in, 0);
        dup2(out[1], 1);
        dup2(err[1], 2);
        for (const auto& [number, ours] : options.fds) {
            // dup2 onto the same number changes nothing, so a close-on-exec flag would stay and
            // the program would lose the descriptor; a dup2 to another number gives a copy without
            // the flag.
            if (number == ours) fcntl(ours, F_SETFD, 0);
            else dup2(ours, number);
        }
        // If out[0] was 3 and the options ask for number 3, the dup2 above has already replaced
        // that pipe end, and closing 3 now would take away the descriptor just handed over.
        std::set<int> keep{0, 1, 2};
        for (const auto& entry : options.fds) keep.insert(entry.first);
        for (int fd : {out[0], out[1], err[0], err[1], in})
            if (!keep.count(fd)) close(fd);
        if (!dir.empty() && chdir(dir.c_str()) != 0) _exit(126);
        for (const char* name : {"RA", "QUICK", "PCB", "BBS", "TASK"}) unsetenv(name);
        // putenv keeps the pointer it is given, so each pair gets a copy of its own that stays
        // allocated until the exec or exit.
        for (const std::string& pair : options.env) putenv(strdup(pair.c_str()));
        if (options.uid != 0) {
            // Groups go first and the user last: once setuid has given up root, the other two
            // calls would be refused.
            if (setgroups(0, nullptr) != 0 || setgid(options.uid) != 0 || setuid(options.uid) != 0) _exit(125);
        }
        int status = body();
        // _exit skips the stdio buffers as well as the exit handlers and static destructors
        // inherited from the test, so output of `body` has to be flushed here.
        fflush(nullptr);
        _exit(status);
    }
    // With its own copies of the writing ends open, the parent would wait in drain for an end of
    // file that cannot come.
    close(out[1]);
    close(err[1]);
    child.out = out[0];
    child.err = err[0];
    if (child.pid < 0) {
        close(child.out);
        close(child.err);
        child.out = child.err = -1;
    }
    return child;
}

Child start_program(const std::string& program, const std::vector<std::string>& args, const std::string& dir,
                    const RunOptions& options) {
    return start_child(
        [&] {
            std::vector<std::string> copy = args;
            std::vector<char*> argv{const_cast<char*>(program.c_str())};
            for (std::string& a : copy) argv.push_back(a.data());
            argv.push_back(nullptr);
            // execv returns only when it fails; the 127 then becomes the child's exit status.
            execv(program.c_str(), argv.data());
            return 127;
        },
        dir, options);
}

ProgramRun finish_child(Child& child) {
    ProgramRun run;
    if (child.pid < 0) return run;
    // Reading comes before waitpid, since a child blocked on a full pipe would not get to its
    // exit.
    drain(child.out, child.err, &run.out, &run.err);
    close(child.out);
    close(child.err);
    int status = 0;
    waitpid(child.pid, &status, 0);
    run.status = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    child = Child{};
    return run;
}

ProgramRun run_program(const std::string& program, const std::vector<std::string>& args, const std::string& dir,
                       const RunOptions& options) {
    Child child = start_program(program, args, dir, options);
    return finish_child(child);
}

ProgramRun run_in_child(const std::function<int()>& body, const std::string& dir, const RunOptions& options) {
    Child child = start_child(body, dir, options);
    return finish_child(child);
}

pid_t spawn_admin(const std::string& dir, const std::vector<std::string>& args,
                  const std::function<void()>& before_exec) {
    pid_t pid = fork();
    if (pid != 0) return pid;
    if (chdir(dir.c_str()) != 0) _exit(126);
    int in = open("/dev/null", O_RDONLY);
    int out = open("admin.out", O_WRONLY | O_CREAT | O_TRUNC, 0644);
    int err = open("admin.err", O_WRONLY | O_CREAT | O_TRUNC, 0644);
    if (in < 0 || out < 0 || err < 0) _exit(125);
    dup2(in, 0);
    dup2(out, 1);
    dup2(err, 2);
    // The working directory and the three standard descriptors are already set here. Unlike
    // start_child, nothing removes RA, QUICK and the like, so they pass on unless this call unsets
    // them.
    if (before_exec) before_exec();
    std::vector<char*> argv{const_cast<char*>(QUIB_ADMIN_PATH)};
    for (const std::string& a : args) argv.push_back(const_cast<char*>(a.c_str()));
    argv.push_back(nullptr);
    execv(QUIB_ADMIN_PATH, argv.data());
    _exit(127);
}

uid_t nobody_uid() {
    const passwd* entry = getpwnam("nobody");
    return entry != nullptr ? entry->pw_uid : 65534;
}

std::string directory_state(const std::string& dir) {
    // Directory iteration has no fixed order; the sorted set makes two states of the same tree
    // compare equal.
    std::set<std::string> lines;
    for (const auto& entry : std::filesystem::recursive_directory_iterator(dir)) {
        struct stat st {};
        lstat(entry.path().c_str(), &st);
        // The mode is in decimal with the file type bits, so a regular file of mode 0644 ends in
        // 33188. Contents are not read: a rewrite of equal size shows by its time.
        lines.insert(entry.path().string() + " " + std::to_string(st.st_size) + " " +
                     std::to_string(st.st_mtim.tv_sec) + "." + std::to_string(st.st_mtim.tv_nsec) + " " +
                     std::to_string(st.st_mode));
    }
    std::string text;
    for (const std::string& line : lines) text += line + "\n";
    return text;
}

}  // namespace e2e
