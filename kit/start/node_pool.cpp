// The node pool: the session's node taken under a lock in the door's directory.
#include "kit/start/node_pool.h"

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <string>

#include "kit/base/control.h"
#include "kit/base/file.h"
#include "kit/config/config.h"
#include "kit/platform/file_io.h"
#include "kit/platform/host.h"
#include "kit/start/check.h"

namespace tessaline::detail {

namespace {

struct NodePoolState {
    NodePoolResult result{NODE_POOL_UNUSED};
    int error{};
    std::string path;  // whole: the door's directory may be deep
};

NodePoolState pool;

// "<program>.nodes" (program name in lower case) in the door's directory.
std::string pool_path() {
    std::string name;
    for (const char* p = door_control.program_name; *p != '\0' && name.size() < 39; ++p) {
        const char c = *p;
        if (c >= 'A' && c <= 'Z') name += static_cast<char>(c - 'A' + 'a');
        else if ((c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '-' || c == '_') name += c;
        else if (c == ' ') name += '_';
    }
    if (name.empty()) name = "door";
    name += ".nodes";
    std::string dir = config_door_dir();
    if (dir.empty()) return name;
    // A DOS-style directory ("C:\BBS\QUIB") is resolved as every configured path is.
    char real[HOST_PATH_SIZE];
    if (file_resolve(dir.c_str(), real, sizeof real)) dir = real;
    if (dir.back() != '/') dir += '/';
    return dir + name;
}

}  // namespace

bool node_pool_asked() {
    if (getenv("TASK") != nullptr) return false;
    if (kit_state.config_node == CONFIG_NODE_AUTO) return true;
    return kit_state.config_node == -1 && kit_state.node_pool_asked;
}

void node_pool_take() {
    pool.path = pool_path();
    door_control.node = 0;
    if (check_active()) {
        // A dry run takes nothing: it goes on with the node a start would take.
        const int next = node_pool_peek();
        if (next > 0) door_control.node = static_cast<uint16_t>(next);
        return;
    }
    if (host.node_lock == nullptr) {
        pool.result = NODE_POOL_FAILED;
        pool.error = ENOSYS;
        return;
    }
    errno = 0;
    const int node = host.node_lock->take(pool.path.c_str(), kit_state.node_pool_first, kit_state.node_pool_last);
    if (node > 0) {
        pool.result = NODE_POOL_TAKEN;
        door_control.node = static_cast<uint16_t>(node);
        kit_state.node_from_pool = true;
    } else if (node == 0) {
        pool.result = NODE_POOL_FULL;
    } else {
        pool.result = NODE_POOL_FAILED;
        pool.error = errno != 0 ? errno : EIO;
    }
}

NodePoolResult node_pool_result() { return pool.result; }

int node_pool_error() { return pool.error; }

const char* node_pool_path() { return pool.path.c_str(); }

int node_pool_peek() {
    if (host.node_lock == nullptr) {
        pool.error = ENOSYS;
        return -1;
    }
    errno = 0;
    const int next = host.node_lock->peek(pool.path.c_str(), kit_state.node_pool_first, kit_state.node_pool_last);
    if (next < 0) pool.error = errno != 0 ? errno : EIO;
    return next;
}

// Another user's file, a link or a second name in the pool's place: what
// fio_may_append found there (false for a file that was not set aside).
static bool set_aside(FioFound* found) {
    return pool.error == EPERM && fio_may_append(pool.path.c_str(), -1, found) != FIO_MAY_ACT &&
           found->verdict != FIO_MISSING;
}

std::string node_pool_problem() {
    FioFound found;
    if (set_aside(&found)) {
        char why[224];
        fio_why_not(found, fio_own_user(), "", why, sizeof why);
        return std::string("is ") + why + ", so it is set aside";
    }
    return std::string("cannot be used (") + strerror(pool.error) + ")";
}

std::string node_pool_advice() {
    FioFound found;
    if (set_aside(&found)) return "remove it (its owner or root can), and the door makes its own";
    return "make it readable and writable by the door's user, or remove it";
}

void node_pool_release() {
    if (pool.result == NODE_POOL_TAKEN && host.node_lock != nullptr) host.node_lock->release();
    pool.result = NODE_POOL_UNUSED;
    kit_state.node_from_pool = false;
}

void node_pool_reset() {
    node_pool_release();
    pool = NodePoolState{};
}

}  // namespace tessaline::detail
