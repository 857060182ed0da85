// The real door as a child process for the benchmarks.
#include "bench/bench_process.h"

#include <dirent.h>
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <filesystem>
#include <fstream>

#include "app/records.h"

namespace bench {

// Runs programs as child processes with a socket to the caller, and makes the data files and
// process counts the benchmarks need. A Program is started through start, start_with or
// start_door, which builds on start; answer and wait_for then collect the output in received,
// where an offset taken earlier separates new bytes from old ones. stop, which the destructor also
// calls, kills the child and closes the caller's end. Voter and question files belong in the
// ScratchDir before the door starts, while the counts from /proc need the process still alive.
const char kMenuPrompt[] = "Press the key corresponding to the option of your choice.";

double now_s() {
    timespec ts{};
    clock_gettime(CLOCK_MONOTONIC, &ts);
    return static_cast<double>(ts.tv_sec) + static_cast<double>(ts.tv_nsec) / 1e9;
}

double median(std::vector<double> values) {
    std::sort(values.begin(), values.end());
    return values.empty() ? 0 : values[values.size() / 2];
}

ScratchDir::ScratchDir() {
    char pattern[] = "/tmp/quib-door-bench-XXXXXX";
    // mkdtemp fills in the X's of pattern itself. On failure path stays empty, and the destructor
    // then removes nothing.
    if (mkdtemp(pattern)) path = pattern;
}

ScratchDir::~ScratchDir() {
    if (!path.empty()) std::filesystem::remove_all(path);
}

void ScratchDir::write(const std::string& name, const std::string& bytes) const {
    std::ofstream out(path + "/" + name, std::ios::binary);
    out << bytes;
}

// The child's side: no drop-file variables, the directory, the program.
[[noreturn]] static void exec_in(const std::string& dir, const std::vector<std::string>& argv) {
    for (const char* v : {"TASK", "RA", "QUICK", "PCB", "BBS"}) unsetenv(v);
    // _exit rather than exit, since this is a forked copy: it must not run the parent's exit
    // handlers or flush its buffered output a second time. Status 126 means the set-up failed, 127
    // that execv did.
    if (freopen("/dev/null", "w", stderr) == nullptr || chdir(dir.c_str()) != 0) _exit(126);
    std::vector<char*> args;
    for (const std::string& a : argv) args.push_back(const_cast<char*>(a.c_str()));
    args.push_back(nullptr);
    // execv does not search PATH, so argv[0] has to be a path, such as /bin/cat; a relative one
    // would be resolved in dir, after the chdir above.
    execv(args[0], args.data());
    _exit(127);
}

bool Program::start(const std::string& dir, const std::vector<std::string>& argv, int type) {
    int fds[2];
    if (socketpair(AF_UNIX, type, 0, fds) != 0) return false;
    pid = fork();
    if (pid < 0) return false;
    if (pid == 0) {
        dup2(fds[1], 0);
        dup2(fds[1], 1);
        close(fds[0]);
        close(fds[1]);
        exec_in(dir, argv);
    }
    // While the parent held a copy of the door's end, the child's exit would not show as end of
    // stream, and wait_for would sit out its time limit.
    close(fds[1]);
    caller = fds[0];
    return true;
}

bool Program::start_with(const std::string& dir, const std::vector<std::string>& argv, int fd, int as_fd,
                         int caller_fd) {
    pid = fork();
    if (pid < 0) return false;
    if (pid == 0) {
        int null = open("/dev/null", O_RDWR);
        dup2(null, 0);
        dup2(null, 1);
        if (fd >= 0) dup2(fd, as_fd);
        // Otherwise the child would hold its own peer open and could not notice the caller hanging
        // up.
        if (caller_fd >= 0) close(caller_fd);
        exec_in(dir, argv);
    }
    caller = caller_fd;
    return true;
}

bool Program::start_door(const std::string& dir, const std::vector<std::string>& extra, int type) {
    std::vector<std::string> argv = {QUIB_PATH, "-STDIO", "-B", "38400", "-P", "0", "-USERNAME", "Ada", "Lovelace"};
    argv.insert(argv.end(), extra.begin(), extra.end());
    return start(dir, argv, type);
}

bool Program::wait_for(const char* text, size_t from) {
    std::vector<char> buffer(1 << 16);
    // The overlap catches a text split between two reads: with 12 characters wanted and 100 bytes
    // already searched, the next search starts at 88.
    size_t length = strlen(text);
    while (received.find(text, from) == std::string::npos) {
        // Only the new bytes (and a match's worth before them) are searched next.
        if (received.size() > from + length) from = received.size() - length;
        pollfd p{caller, POLLIN, 0};
        if (poll(&p, 1, 20000) <= 0) return false;
        ssize_t n = read(caller, buffer.data(), buffer.size());
        if (n <= 0) return false;
        ++reads;
        received.append(buffer.data(), static_cast<size_t>(n));
    }
    return true;
}

bool Program::answer(const char* keys, const char* text) {
    // Taken before sending, so that a copy of the text from an earlier screen does not count and a
    // quick reply is not missed.
    const size_t from = received.size();
    send(keys);
    return wait_for(text, from);
}

void Program::send(const char* keys) {
    if (write(caller, keys, strlen(keys)) < 0) received += "";
}

void Program::stop() {
    // The check matters: kill with pid -1 would signal every process this user may signal. waitpid
    // then reaps the child so that no zombie is left.
    if (pid > 0) {
        kill(pid, SIGKILL);
        waitpid(pid, nullptr, 0);
    }
    if (caller >= 0) close(caller);
    // Back to -1, so that a second call, such as the destructor's after an explicit stop, does
    // nothing.
    pid = caller = -1;
}

Program::~Program() { stop(); }

std::string voter_file(int count) {
    std::string file(static_cast<size_t>(count) * VOTER_RECORD_SIZE, '\0');
    for (int i = 0; i < count; ++i) {
        // The last record has the name start_door passes: a count of 3 gives Voter 0, Voter 1,
        // then the caller. The name stands at the record's start and the other bytes stay zero.
        std::string name = i == count - 1 ? "Ada Lovelace" : "Voter " + std::to_string(i);
        memcpy(&file[static_cast<size_t>(i) * VOTER_RECORD_SIZE], name.data(), name.size());
    }
    return file;
}

std::string question_file(int count) {
    std::string file;
    for (int q = 0; q < count; ++q) {
        QuestionRecord r{};
        snprintf(r.question, sizeof r.question, "Question %d: which of the three answers is best?", q);
        r.answer_count = 3;
        for (int a = 0; a < 3; ++a) snprintf(r.answers[a], sizeof r.answers[a], "Answer %d of question %d", a, q);
        snprintf(r.creator, sizeof r.creator, "Bob Sysop");
        r.created = 1700000000;
        uint8_t bytes[QUESTION_RECORD_SIZE];
        record_question_encode(&r, bytes);
        file.append(reinterpret_cast<const char*>(bytes), sizeof bytes);
    }
    return file;
}

// The number after `key` in a /proc text file, summed over its lines.
static long proc_sum(const std::string& path, const char* key) {
    std::ifstream in(path);
    std::string line;
    long total = 0;
    while (std::getline(in, line))
        if (line.find(key) != std::string::npos) total += strtol(line.c_str() + line.find(':') + 1, nullptr, 10);
    return total;
}

long write_calls(pid_t pid) {
    return proc_sum("/proc/" + std::to_string(pid) + "/io", "syscw:");
}

// proc_sum finds its key anywhere in a line, so this one takes in both the voluntary and the
// nonvoluntary count: 40 and 2 in one thread add 42. A thread that has ended drops out of the
// total, and a process that is gone gives 0.
long context_switches(pid_t pid) {
    const std::string tasks = "/proc/" + std::to_string(pid) + "/task";
    long total = 0;
    DIR* dir = opendir(tasks.c_str());
    for (dirent* e; dir != nullptr && (e = readdir(dir)) != nullptr;)
        if (e->d_name[0] != '.') total += proc_sum(tasks + "/" + e->d_name + "/status", "ctxt_switches:");
    if (dir != nullptr) closedir(dir);
    return total;
}

}  // namespace bench
