// The share that stopped answering, on Linux: the worker let go and
// killed, the application's hook called once, and which paths were on that
// share (nothing there may be touched any more).
#include "kit/platform/file_worker_internal.h"

#include <csignal>
#include <unistd.h>

namespace tessaline::detail {

namespace fworker {

// The share stopped answering: the worker let go (and killed, should it
// ever come out of its request). With fw_lock held.
void declare_hung() {
    fw.hung = true;
    if (fw.sock >= 0) close(fw.sock);
    fw.sock = -1;
    if (fw.pid > 0) kill(fw.pid, SIGKILL);
    fw.pid = -1;
}

// The hook, once, with fw_lock let go (it ends the door, whose exit makes
// calls of its own).
void call_hook_once() {
    void (*hook)() = nullptr;
    {
        std::lock_guard<std::mutex> hold(fw_lock);
        if (fw.hook && !fw.hook_called) {
            fw.hook_called = true;
            hook = fw.hook;
        }
    }
    if (hook) hook();
}

}  // namespace fworker

using namespace fworker;

bool fworker_hung() {
    return fw.hung;
}

bool fworker_on_hung_share(const char* path) {
    if (!fw.hung || path == nullptr || path[0] == '\0') return false;
    std::lock_guard<std::mutex> hold(fw_lock);
    std::string dir = dir_of(path);
    if (dir.empty() || dir == fw.cwd) return true;
    if (fw.note_known && dir == fw.note_dir) return fw.note_dev == fw.cwd_dev;
    return dir == fw.other_dir && fw.other_shared;
}

void fworker_set_hung_hook(void (*hook)()) {
    std::lock_guard<std::mutex> hold(fw_lock);
    fw.hook = hook;
}

}  // namespace tessaline::detail
