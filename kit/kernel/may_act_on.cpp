// door_file_may_act_on: the one rule for a file picked up from a directory
// other users may write to, over the platform's look at it; and the stale
// temporary files judged by it.
#include "kit/kernel/may_act_on.h"

#include <cerrno>

#include "kit/platform/file_io.h"

namespace tessaline::detail {

static_assert(int{DOOR_FILE_MAY_ACT} == FIO_MAY_ACT && int{DOOR_FILE_MISSING} == FIO_MISSING &&
                  int{DOOR_FILE_SYMLINK} == FIO_SYMLINK && int{DOOR_FILE_NOT_REGULAR} == FIO_NOT_REGULAR &&
                  int{DOOR_FILE_FOREIGN} == FIO_FOREIGN && int{DOOR_FILE_LINKED} == FIO_LINKED &&
                  int{DOOR_FILE_UNREADABLE} == FIO_UNREADABLE,
              "the public verdicts are the platform's");

extern "C" TESSALINE_API int door_file_may_act_on(const char* path, uint32_t owner, DoorFoundFile* found) {
    FioFound seen;
    int verdict = FIO_MISSING;
    if (path == nullptr) {
        seen.error = EINVAL;
    } else {
        verdict = fio_may_act_on(path, owner, &seen);
    }
    if (found != nullptr) {
        *found = DoorFoundFile{};
        found->verdict = verdict;
        found->owner = seen.uid;
        found->group = seen.gid;
        found->mode = seen.mode;
        found->links = seen.links > UINT32_MAX ? UINT32_MAX : static_cast<uint32_t>(seen.links);
        fio_why_not(seen, owner, "", found->why, sizeof found->why);
    }
    if (path == nullptr) errno = EINVAL;
    return verdict;
}

std::vector<StaleTemp> stale_temps(const char* target, const char* mark, uint32_t owner, bool remove) {
    std::vector<StaleTemp> stale;
    for (const std::string& path : fio_temp_names(target, mark)) {
        StaleTemp temp{path, DoorFoundFile{}, false, 0};
        const int verdict = door_file_may_act_on(path.c_str(), owner, &temp.found);
        if (verdict == DOOR_FILE_MISSING) continue;  // gone meanwhile
        if (remove && verdict == DOOR_FILE_MAY_ACT) {
            temp.removed = fio_temp_remove(path.c_str());
            temp.error = temp.removed ? 0 : errno;
        }
        stale.push_back(temp);
    }
    return stale;
}

}  // namespace tessaline::detail
