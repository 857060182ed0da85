// The preloaded stand-in of tests/shim/kill_at.cpp, set up for the next
// program a test starts: the program is killed (SIGKILL) just before its
// file call number `kill_at` among `calls` (0: never), and, with a log
// named, each counted call is appended to it as "N call ARGUMENTS".
#pragma once

#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace kill_shim {

// Puts the stand-in into this process's environment: for a child about to
// start its program (e2e::spawn_admin's before_exec).
void preload(int kill_at, const std::string& calls, const std::string& log = "");

// The same for a program this process starts while the object lives (a
// door a driver starts); the environment is as it was once it goes.
class Preloaded {
public:
    Preloaded(int kill_at, const std::string& calls, const std::string& log = "");
    ~Preloaded();
    Preloaded(const Preloaded&) = delete;
    Preloaded& operator=(const Preloaded&) = delete;

private:
    std::vector<std::pair<std::string, std::optional<std::string>>> saved_;
};

// The number of the last call `call` in the log whose last argument is
// `name`; 0 when there is none.
int call_number(const std::string& log, const std::string& call, const std::string& name);

}  // namespace kill_shim
