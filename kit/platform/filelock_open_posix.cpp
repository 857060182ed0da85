// The shared file opened (a piece of filelock_posix_ops,
// kit/platform/filelock_posix.h): read-write, never through a symbolic
// link, without O_CREAT for a file that is there; or taken from the open
// made ahead of it by a thread of its own.
#include <cerrno>
#include <condition_variable>
#include <cstring>
#include <fcntl.h>
#include <memory>
#include <mutex>
#include <string>
#include <unistd.h>

#include "kit/platform/filelock_posix.h"
#include "kit/platform/host.h"

namespace tessaline::detail::filelock_posix {

constexpr int OPEN_FLAGS = O_RDWR | O_CLOEXEC | O_NOCTTY | O_NONBLOCK | O_NOFOLLOW;

// A file opened ahead of its lock request (posix_open_ahead) by a thread of
// its own, while the caller waits for another file: the next open of the
// same path takes it while it is fresh, rather than asking the file system
// for the name again (on a share the look-up of a name costs several round
// trips to the server). A file renamed over meanwhile is told by settle()
// as for any open made before the lock was granted. One at a time.
constexpr int64_t AHEAD_FRESH_MS = 2000;
static struct AheadOpen {
    std::mutex lock;
    std::condition_variable opened;
    std::string path;  // "" when none
    bool opening{false};
    int fd{-1};
    int64_t at_ms{0};
} ahead;

static void* open_ahead_thread(void* arg) {
    std::unique_ptr<std::string> path(static_cast<std::string*>(arg));
    int fd;
    do {
        fd = open(path->c_str(), OPEN_FLAGS);
    } while (fd < 0 && errno == EINTR);
    std::lock_guard<std::mutex> hold(ahead.lock);
    ahead.opening = false;
    ahead.fd = fd;
    ahead.at_ms = monotonic_ms();
    if (ahead.path != *path && fd >= 0) {  // given up meanwhile
        close(fd);
        ahead.fd = -1;
    }
    ahead.opened.notify_all();
    return nullptr;
}

// The descriptor opened ahead for `path`, or -1 (waits for an open under
// way: it is as far along as a new one would be).
static int take_ahead(const char* path) {
    std::unique_lock<std::mutex> hold(ahead.lock);
    if (ahead.path.empty() || ahead.path != path) return -1;
    ahead.opened.wait(hold, [] { return !ahead.opening; });
    int fd = ahead.fd;
    ahead.fd = -1;
    ahead.path.clear();
    if (fd >= 0 && monotonic_ms() - ahead.at_ms > AHEAD_FRESH_MS) {
        close(fd);
        fd = -1;
    }
    return fd;
}

// Opens path read-write (creating it empty when asked), never through a
// symbolic link in its place: the descriptor, or FILE_LOCK_FAILED.
int open_file(const char* path, bool create) {
    const int flags = OPEN_FLAGS;
    int fd = take_ahead(path);
    if (fd >= 0) return fd;
    // A file that is there is opened without O_CREAT, which would take the
    // directory's lock for every open. A network file system may answer
    // EEXIST to an open that creates (without O_EXCL) when another machine
    // created the file a moment before: it is there now, and opened again.
    for (int attempt = 0; fd < 0 && attempt < 4; ++attempt) {
        do {
            fd = open(path, flags, 0666);
        } while (fd < 0 && errno == EINTR);
        if (fd >= 0 || !create || errno != ENOENT) break;
        do {
            fd = open(path, flags | O_CREAT, 0666);
        } while (fd < 0 && errno == EINTR);
        if (fd < 0 && errno != EEXIST) break;
    }
    // O_NONBLOCK only guarded the open (a FIFO put there): reads and
    // writes of a regular file never block, and lock requests ignore it.
    return fd >= 0 ? fd : FILE_LOCK_FAILED;
}

// Opens `path` ahead in a thread of its own (see AheadOpen); null forgets
// the file opened ahead. Nothing when one is being opened already.
void posix_open_ahead(const char* path) {
    std::lock_guard<std::mutex> hold(ahead.lock);
    if (ahead.opening) {
        if (path == nullptr) ahead.path.clear();  // closed by its thread
        return;
    }
    if (ahead.fd >= 0) close(ahead.fd);
    ahead.fd = -1;
    ahead.path.clear();
    if (path == nullptr || strlen(path) >= PATH_MAX) return;
    auto* arg = new std::string(path);
    // The thread starts with every signal blocked: none meant for the caller reaches it.
    pthread_t thread;
    const bool started = start_detached(&thread, open_ahead_thread, arg);
    if (!started) {
        delete arg;
        return;
    }
    ahead.path = path;
    ahead.opening = true;
}

}  // namespace tessaline::detail::filelock_posix
