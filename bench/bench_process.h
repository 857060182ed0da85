// The real door run the way a BBS runs it, for the benchmarks: a scratch
// directory, the program with the caller on a socket (standard input and
// output, or an inherited descriptor), the data files, and what the
// system counts of a process (its writes, its wake-ups).
#pragma once

#include <sys/socket.h>
#include <sys/types.h>

#include <string>
#include <vector>

namespace bench {

// The menu's last line and the chooser's prompt end.
extern const char kMenuPrompt[];

// Monotonic seconds.
double now_s();
// The median (0 for none).
double median(std::vector<double> values);

// A scratch directory, removed with the object.
struct ScratchDir {
    std::string path;
    ScratchDir();
    ~ScratchDir();
    void write(const std::string& name, const std::string& bytes) const;
};

// One process and the caller's end of its connection.
struct Program {
    int caller = -1;
    pid_t pid = -1;
    std::string received;
    long reads = 0;  // reads that brought bytes: the door's sends on a SOCK_SEQPACKET pair

    // Starts `argv` in `dir` with the door's end of a new socket pair (of
    // `type`) as standard input and output.
    bool start(const std::string& dir, const std::vector<std::string>& argv, int type = SOCK_STREAM);
    // Starts `argv` in `dir` with `fd` inherited as descriptor `as_fd`
    // (standard input and output /dev/null); the caller is `caller_fd`, or
    // is connected later (-1).
    bool start_with(const std::string& dir, const std::vector<std::string>& argv, int fd, int as_fd,
                    int caller_fd);
    // quib on standard input and output in `dir`, remote at 38400 bps, the
    // caller Ada Lovelace, with `extra` options.
    bool start_door(const std::string& dir, const std::vector<std::string>& extra = {}, int type = SOCK_STREAM);
    // Reads until `text` has arrived after `from`; false after 20 s of nothing.
    bool wait_for(const char* text, size_t from = 0);
    // Sends keys, then reads until `text` arrives after them.
    bool answer(const char* keys, const char* text);
    void send(const char* keys);
    void stop();
    ~Program();
};

// A voter file of `count` records with Ada Lovelace in the last.
std::string voter_file(int count);
// A question file of `count` questions with three answers each.
std::string question_file(int count);

// Write calls (write, send, pwrite...) of process `pid` so far (syscw).
long write_calls(pid_t pid);
// Context switches of every thread of process `pid` so far.
long context_switches(pid_t pid);

}  // namespace bench
