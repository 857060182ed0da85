// The file worker's session on Linux: its record, which paths' calls go to
// the worker (the file systems asked about: shared by other machines or
// this machine's own), the directory the worker follows, and the reset.
// The worker's process, the channel to it, the supervised tables, the hung
// share and the door's calls made there have files of their own
// (file_worker_internal.h names them).
#include "kit/platform/file_worker_internal.h"

#include <climits>
#include <csignal>
#include <cstring>
#include <new>
#include <sys/stat.h>
#include <sys/vfs.h>
#include <unistd.h>

#include "kit/platform/host.h"

namespace tessaline::detail {

namespace fworker {

WorkerState fw;
// One request at a time on the socket, whatever thread makes it (the
// shared-file calls are safe from any thread); the session's state with it.
std::mutex fw_lock;

// The longest a call, a withdrawal and a look at the share may take (all
// shortened together in tests).
int answer_limit() {
    return fw.answer_ms;
}
int cancel_limit() {
    return fw.answer_ms < FWORKER_CANCEL_MS ? fw.answer_ms : FWORKER_CANCEL_MS;
}
int probe_limit() {
    return fw.answer_ms < FWORKER_PROBE_MS ? fw.answer_ms : FWORKER_PROBE_MS;
}

// The directory part of a path ("" for the current directory).
std::string dir_of(const char* path) {
    const char* slash = strrchr(path, '/');
    if (slash == nullptr) return "";
    if (slash == path) return "/";
    return std::string(path, static_cast<size_t>(slash - path));
}

}  // namespace fworker

using namespace fworker;

namespace {

// True when `dir` is on a file system other machines share.
bool dir_shared(const std::string& dir, dev_t* device) {
    struct statfs fs {};
    struct stat st {};
    const char* d = dir.empty() ? "." : dir.c_str();
    if (device && stat(d, &st) == 0) *device = st.st_dev;
    if (fw.all_shared) return true;
    return statfs(d, &fs) == 0 && filelock_fs_type_shared(static_cast<long>(fs.f_type));
}

}  // namespace

void fworker_begin_session(const char* note) {
    std::lock_guard<std::mutex> hold(fw_lock);
    fw.session = true;
    char cwd[PATH_MAX];
    fw.cwd = getcwd(cwd, sizeof cwd) != nullptr ? cwd : "";
    fw.cwd_shared = dir_shared("", &fw.cwd_dev);
    fw.note_known = false;
    if (note != nullptr && note[0] != '\0') {
        fw.note_dir = dir_of(note);
        struct stat st {};
        fw.note_known = stat(fw.note_dir.empty() ? "." : fw.note_dir.c_str(), &st) == 0;
        fw.note_dev = st.st_dev;
    }
}

// The door changed its directory: the worker follows (its relative paths
// are the door's), and what the directory is on is asked again.
void fworker_directory_changed() {
    if (!fw.session || fw.hung) return;
    std::string cwd_now;
    bool worker = false;
    {
        std::lock_guard<std::mutex> hold(fw_lock);
        char cwd[PATH_MAX];
        fw.cwd = getcwd(cwd, sizeof cwd) != nullptr ? cwd : "";
        fw.cwd_shared = dir_shared("", &fw.cwd_dev);
        cwd_now = fw.cwd;
        worker = fw.sock >= 0;
    }
    if (worker) ask_path(OP_CHDIR, cwd_now.c_str(), 0, 0, answer_limit(), -1);
}

bool fworker_dir_shared(const char* dir) {
    return dir_shared(dir != nullptr ? dir : "", nullptr);
}

bool fworker_serves(const char* path) {
    if (!fw.session) return false;
    std::lock_guard<std::mutex> hold(fw_lock);
    std::string dir = path != nullptr ? dir_of(path) : "";
    if (dir.empty() || dir == fw.cwd) return fw.cwd_shared;
    if (fw.hung) return true;  // a file system not asked about before is not asked now
    if (dir != fw.other_dir) {
        fw.other_dir = dir;
        fw.other_shared = dir_shared(dir, nullptr);
    }
    return fw.other_shared;
}

void fworker_reset() {
    std::lock_guard<std::mutex> hold(fw_lock);
    if (fw.sock >= 0) close(fw.sock);
    if (fw.pid > 0) kill(fw.pid, SIGKILL);
    fw.~WorkerState();
    new (&fw) WorkerState{};
    tables_reset();
    calls_reset();
}

void fworker_test_mode(bool all_shared, int answer_ms) {
    fw.all_shared = all_shared;
    fw.answer_ms = answer_ms;
}

int fworker_pid() {
    return fw.pid;
}

}  // namespace tessaline::detail
