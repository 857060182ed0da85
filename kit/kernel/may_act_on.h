// The kit's own uses of door_file_may_act_on (include/tessaline/shared_file.h):
// the temporary files a replacement that was stopped left beside its
// target, judged by that one rule before any is removed.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include <tessaline/shared_file.h>

namespace tessaline::detail {

// A temporary file of a target that a stopped run left.
struct StaleTemp {
    std::string path;     // beside the target
    DoorFoundFile found;  // door_file_may_act_on's look for the owner asked about
    bool removed;         // it was removed
    int error;            // why one that may be acted on could not be removed (errno)
};

// The temporary files of `target` ("<target><mark>XXXXXX") in its
// directory, sorted by name, each judged by door_file_may_act_on for
// `owner`; with `remove`, those it allows are removed (and the directory
// synced). Another user's file, a link or a file with a second name is
// only told, never removed.
std::vector<StaleTemp> stale_temps(const char* target, const char* mark, uint32_t owner, bool remove);

}  // namespace tessaline::detail
