// The real door with the caller on a socket pair as its standard input and
// output (-STDIO), the way a Linux BBS runs it.
#pragma once

#include <sys/types.h>

#include <string>
#include <vector>

namespace e2e {

struct SocketDoor {
    int caller = -1;        // our end of the caller's connection
    pid_t pid = -1;
    std::string received;   // everything the door has sent the caller
    std::string program = QUIB_PATH;  // the door program to run
    bool stdio_option = true;  // -STDIO first on the command line (else the door finds the line itself)
    uid_t uid = 0;             // run as this user and group when non-zero (the test must be root)
    bool stderr_on_line = false;  // standard error is the caller's connection too (inetd hands it over so)

    // Starts `program -STDIO` (-STDIO left out when `stdio_option` is off)
    // then `args` in `dir`, without the drop-file environment variables;
    // standard error goes to `stderr_path` when given. False when it cannot
    // be started.
    bool start(const std::string& dir, const std::vector<std::string>& args = {},
               const std::string& stderr_path = "");
    // Reads what the door sends until `text` has arrived (at most `seconds`).
    bool wait_for(const std::string& text, int seconds = 10);
    // Waits for the program to end (at most 20 s), draining its output;
    // its exit code, -1 when a signal ended it, -2 on time-out.
    int finish();
    // Kills a door still running and closes the connection.
    void stop();
    ~SocketDoor();
};

}  // namespace e2e
