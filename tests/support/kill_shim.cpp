// The kill stand-in's set-up and its log.
#include "tests/support/kill_shim.h"

#include <cstdlib>

#include "tests/support/dropfile_fixtures.h"

namespace kill_shim {

namespace {

// Passes the kill settings to a program through environment variables, and finds a call's number
// in the log so that a later run can be killed at that point. Preloaded saves the variables listed
// here and puts them back, so a variable that preload() sets has to be in this list or it would
// leak into later tests.
const char* const kVariables[] = {"LD_PRELOAD", "QUIB_KILL_AT", "QUIB_KILL_CALLS", "QUIB_KILL_LOG", "ASAN_OPTIONS"};

}  // namespace

void preload(int kill_at, const std::string& calls, const std::string& log) {
    setenv("LD_PRELOAD", KILL_SHIM_PATH, 1);
    setenv("QUIB_KILL_AT", std::to_string(kill_at).c_str(), 1);
    setenv("QUIB_KILL_CALLS", calls.c_str(), 1);
    if (!log.empty()) setenv("QUIB_KILL_LOG", log.c_str(), 1);
    // A sanitizer runtime is not first among the libraries any more.
    std::string asan = getenv("ASAN_OPTIONS") ? getenv("ASAN_OPTIONS") : "";
    setenv("ASAN_OPTIONS", (asan + (asan.empty() ? "" : ":") + "verify_asan_link_order=0").c_str(), 1);
}

Preloaded::Preloaded(int kill_at, const std::string& calls, const std::string& log) {
    for (const char* name : kVariables) {
        const char* value = getenv(name);
        // An unset variable is kept apart from an empty one, so the destructor can remove it
        // again.
        saved_.emplace_back(name, value ? std::optional<std::string>(value) : std::nullopt);
    }
    preload(kill_at, calls, log);
}

Preloaded::~Preloaded() {
    for (const auto& [name, value] : saved_) {
        if (value) setenv(name.c_str(), value->c_str(), 1);
        else unsetenv(name.c_str());
    }
}

// Later matches overwrite earlier ones. For "7 rename a b", the call "rename" and the name "b"
// give 7; the space after the call keeps "open" from matching "openat".
int call_number(const std::string& log, const std::string& call, const std::string& name) {
    int number = 0;
    const std::string tail = " " + name;
    for (const std::string& line : fixture::split_lines(fixture::read_file(log))) {
        size_t space = line.find(' ');
        if (space == std::string::npos || line.compare(space + 1, call.size() + 1, call + " ") != 0) continue;
        if (line.size() > tail.size() && line.compare(line.size() - tail.size(), tail.size(), tail) == 0)
            number = std::stoi(line.substr(0, space));
    }
    return number;
}

}  // namespace kill_shim
