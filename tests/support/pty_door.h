// The real door on a pseudo-terminal, as a sysop runs it locally: start it
// in a scratch directory, type keys, read what it draws, wait for its end.
#pragma once

#include <sys/types.h>
#include <termios.h>

#include <string>
#include <utility>
#include <vector>

namespace e2e {

// The terminal output without control sequences and blanks (the renderer
// moves the cursor over blank cells rather than writing them).
std::string plain(const std::string& s);

struct PtyDoor {
    int master = -1;
    int slave = -1;       // kept open, so the terminal's modes can be read after the door
    termios before{};     // the terminal's modes before the door started
    pid_t pid = -1;
    std::string output;
    std::string dir;
    std::string program;  // the program to run (empty: quib)
    unsigned short rows = 25;  // the terminal's size when started
    unsigned short cols = 80;

    // Starts quib with `args` (after the program name) in a new scratch
    // directory on a pseudo-terminal of `cols` x `rows`, with `env` ("NAME=value")
    // added to the environment and `files` ({name, contents}) written into
    // the directory first. False when it cannot be started.
    bool start(const std::vector<std::string>& args, const std::vector<std::string>& env = {},
               const std::vector<std::pair<std::string, std::string>>& files = {});
    // Reads until `text` (compared without blanks) appears after `from`;
    // false when the door is quiet for 10 seconds or ends.
    bool wait_for(const std::string& text, size_t from = 0);
    // Reads until `text` appears byte for byte after `from`.
    bool wait_for_raw(const std::string& text, size_t from);
    // The same, giving up once `ms` milliseconds have passed.
    bool wait_for_raw_within(const std::string& text, size_t from, int ms);
    // Reads until the output has grown past `from` and then stays quiet for
    // 300 ms (one screen update has been shown whole).
    bool wait_update(size_t from);
    // Types keys on the sysop's keyboard.
    void type(const std::string& keys);
    // Waits for the program to end; its wait status, or -1 after 10 s.
    int finish();
    // The contents of a file in the scratch directory ("" when missing).
    std::string file(const std::string& name) const;
    ~PtyDoor();
};

}  // namespace e2e
