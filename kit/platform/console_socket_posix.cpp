// Production sysop console sockets: Unix-domain stream sockets, non-blocking,
// created mode 0600, the peer's user told by SO_PEERCRED; a node removes only
// the socket file it bound (same device and inode). The console program
// walks its paths part by part (openat with O_PATH and O_NOFOLLOW, another
// user's symbolic link never followed) and connects through the very file it
// looked at; its trust in a node also needs the owner of the directory
// reached and the user database (getpwnam, getpwuid).
#include <fcntl.h>
#include <pwd.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <string>

#include "kit/platform/host.h"

namespace tessaline::detail {

static_assert(sizeof(sockaddr_un::sun_path) == HOST_SOCKET_PATH_MAX + 1, "the kit's socket path limit is the system's");
static_assert(PATH_MAX == HOST_PATH_SIZE, "the kit's path size is the system's");

namespace {

// Helpers, by role.
bool make_address(const char* path, sockaddr_un* address);
int new_socket();
int try_connect(const char* path);
int connect_failure(int error);
bool remove_if_same(const char* path, const ConsoleSocketFile& bound);

// The socket address of `path`; false when the path does not fit.
bool make_address(const char* path, sockaddr_un* address) {
    *address = sockaddr_un{};
    address->sun_family = AF_UNIX;
    const size_t n = strlen(path);
    if (n == 0 || n >= sizeof address->sun_path) return false;
    memcpy(address->sun_path, path, n + 1);
    return true;
}

// A non-blocking stream socket that is not inherited by child programs.
int new_socket() {
    return socket(AF_UNIX, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0);
}

// Connects to `path`; the descriptor or a ConsoleSocketResult.
int try_connect(const char* path) {
    sockaddr_un address;
    if (!make_address(path, &address)) return CSOCK_FAILED;
    const int fd = new_socket();
    if (fd < 0) return CSOCK_FAILED;
    // A listening Unix-domain socket accepts at once or refuses at once;
    // EAGAIN only means its backlog is full, and the node is alive.
    if (connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0 || errno == EAGAIN ||
        errno == EINPROGRESS)
        return fd;
    const int error = errno;
    close(fd);
    return connect_failure(error);
}

// Unlinks `path` when it is the socket `bound` names. Between the check and
// the unlink another node can still replace it; that window is as narrow as
// a path-based removal allows.
bool remove_if_same(const char* path, const ConsoleSocketFile& bound) {
    struct stat info {};
    if (lstat(path, &info) != 0 || !S_ISSOCK(info.st_mode)) return false;
    if (static_cast<uint64_t>(info.st_dev) != bound.device || static_cast<uint64_t>(info.st_ino) != bound.inode)
        return false;
    return unlink(path) == 0;
}

int posix_listen(const char* path, ConsoleSocketFile* bound) {
    sockaddr_un address;
    if (!make_address(path, &address)) return CSOCK_FAILED;
    struct stat info {};
    if (lstat(path, &info) == 0) {
        if (!S_ISSOCK(info.st_mode)) return CSOCK_FAILED;  // never removes anything but a socket
        const int probe = try_connect(path);
        if (probe >= 0) {
            close(probe);
            return CSOCK_LIVE;
        }
        if (probe != CSOCK_NO_NODE) return CSOCK_FAILED;
        unlink(path);  // stale: left by a node that ended without removing it
    }
    const int fd = new_socket();
    if (fd < 0) return CSOCK_FAILED;
    // Created without group or other permissions from the start, then made 0600.
    const mode_t old_mask = umask(0177);
    const int bind_result = bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof address);
    umask(old_mask);
    if (bind_result != 0) {
        close(fd);
        return CSOCK_FAILED;
    }
    // The file just made; another node may replace it later, and then that
    // node's socket is not ours to remove.
    struct stat made {};
    if (lstat(path, &made) != 0 || !S_ISSOCK(made.st_mode)) {
        close(fd);
        return CSOCK_FAILED;
    }
    const ConsoleSocketFile file{static_cast<uint64_t>(made.st_dev), static_cast<uint64_t>(made.st_ino)};
    if (chmod(path, 0600) != 0 || listen(fd, 8) != 0) {
        remove_if_same(path, file);
        close(fd);
        return CSOCK_FAILED;
    }
    *bound = file;
    return fd;
}

int posix_accept(int listen_fd, uint32_t* peer_uid) {
    const int fd = accept4(listen_fd, nullptr, nullptr, SOCK_NONBLOCK | SOCK_CLOEXEC);
    if (fd < 0) return errno == EAGAIN || errno == EWOULDBLOCK || errno == EINTR || errno == ECONNABORTED ? -1 : -2;
    ucred credentials{};
    socklen_t size = sizeof credentials;
    if (getsockopt(fd, SOL_SOCKET, SO_PEERCRED, &credentials, &size) != 0) {
        close(fd);
        return -1;
    }
    *peer_uid = credentials.uid;
    return fd;
}

long posix_read(int fd, uint8_t* buffer, size_t size) {
    const ssize_t n = recv(fd, buffer, size, 0);
    if (n > 0) return static_cast<long>(n);
    if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK || errno == EINTR)) return 0;
    return -1;
}

long posix_write(int fd, const uint8_t* bytes, size_t size) {
    const ssize_t n = send(fd, bytes, size, MSG_NOSIGNAL | MSG_DONTWAIT);
    if (n >= 0) return static_cast<long>(n);
    if (errno == EAGAIN || errno == EWOULDBLOCK || errno == EINTR) return 0;
    return -1;
}

void posix_close(int fd) {
    if (fd >= 0) close(fd);
}

void posix_remove(const char* path, const ConsoleSocketFile* bound) {
    if (bound != nullptr) remove_if_same(path, *bound);
}

uint32_t posix_own_uid() {
    return static_cast<uint32_t>(geteuid());
}

uint32_t posix_own_pid() {
    return static_cast<uint32_t>(getpid());
}

// SO_PEERCRED of a connected Unix-domain socket names the listener's user.
uint32_t posix_node_uid(int fd) {
    ucred credentials{};
    socklen_t size = sizeof credentials;
    if (getsockopt(fd, SOL_SOCKET, SO_PEERCRED, &credentials, &size) != 0) return UINT32_MAX;
    return static_cast<uint32_t>(credentials.uid);
}

// The connect's errno as a ConsoleSocketResult.
int connect_failure(int error) {
    switch (error) {
        case ENOENT: case ENOTDIR: return CSOCK_MISSING;
        case ECONNREFUSED: return CSOCK_NO_NODE;
        case EACCES: case EPERM: return CSOCK_DENIED;
        default: return CSOCK_FAILED;
    }
}

// Connects to the socket file open (O_PATH) on `file`, found as `name` in
// the directory open on `dir`: through /proc's name of the open file itself,
// so the very file looked at is the one connected to; without /proc, from
// within the directory (fchdir, then back).
int connect_through(int file, int dir, const char* name) {
    char via[64];
    snprintf(via, sizeof via, "/proc/self/fd/%d", file);
    if (access("/proc/self/fd", X_OK) == 0) return try_connect(via);
    const int back = open(".", O_PATH | O_DIRECTORY | O_CLOEXEC);
    if (back < 0 || fchdir(dir) != 0) {
        if (back >= 0) close(back);
        return CSOCK_FAILED;
    }
    const int fd = try_connect(name);
    if (fchdir(back) != 0) {
        // The working directory cannot be given back: the program only
        // uses absolute names and open descriptors from here on.
    }
    close(back);
    return fd;
}

// `dir` + "/" + `part`, for naming where the walk is.
std::string joined(const std::string& dir, const std::string& part) {
    if (dir.empty()) return part;
    return dir.back() == '/' ? dir + part : dir + "/" + part;
}

// Walks the path part by part, each opened without following it; a
// symbolic link is followed (its text put in front of what is left) only
// when root or this process's user owns it.
int posix_reach(const char* path, bool want_socket, ConsolePlace* place) {
    ConsolePlace unused;
    if (place == nullptr) place = &unused;
    *place = ConsolePlace{};
    if (path == nullptr || path[0] == '\0') return CSOCK_MISSING;
    const uint32_t own = static_cast<uint32_t>(geteuid());
    std::string rest = path;
    std::string walked = rest[0] == '/' ? "/" : "";
    int dir = open(rest[0] == '/' ? "/" : ".", O_PATH | O_DIRECTORY | O_CLOEXEC);
    if (dir < 0) return CSOCK_FAILED;
    int links = 0;
    for (;;) {
        size_t start = rest.find_first_not_of('/');
        if (start == std::string::npos) {
            // The path ends in a directory.
            struct stat info {};
            if (want_socket || fstat(dir, &info) != 0) {
                close(dir);
                return want_socket ? CSOCK_FAILED : CSOCK_MISSING;
            }
            place->dir_owner = static_cast<uint32_t>(info.st_uid);
            close(dir);
            return 0;
        }
        rest.erase(0, start);
        const size_t slash = rest.find('/');
        const std::string part = rest.substr(0, slash);
        rest = slash == std::string::npos ? "" : rest.substr(slash);
        const bool last = rest.find_first_not_of('/') == std::string::npos;
        const bool want_dir = !last || !rest.empty() || !want_socket;  // a trailing '/' asks for a directory
        if (part == ".") continue;
        const int fd = openat(dir, part.c_str(), O_PATH | O_NOFOLLOW | O_CLOEXEC);
        struct stat info {};
        if (fd < 0 || fstat(fd, &info) != 0) {
            const int error = errno;
            if (fd >= 0) close(fd);
            close(dir);
            return connect_failure(error);
        }
        const std::string here = joined(walked, part);
        if (S_ISLNK(info.st_mode)) {
            char target[HOST_PATH_SIZE];
            const uint32_t owner = static_cast<uint32_t>(info.st_uid);
            const ssize_t n = owner == 0 || owner == own ? readlinkat(fd, "", target, sizeof target - 1) : -1;
            close(fd);
            if (owner != 0 && owner != own) {
                snprintf(place->link, sizeof place->link, "%s", here.c_str());
                place->link_owner = owner;
                close(dir);
                return CSOCK_LINK;
            }
            if (n <= 0 || ++links > 40) {
                close(dir);
                return CSOCK_FAILED;
            }
            target[n] = '\0';
            rest = std::string(target) + rest;
            if (target[0] == '/') {
                close(dir);
                dir = open("/", O_PATH | O_DIRECTORY | O_CLOEXEC);
                if (dir < 0) return CSOCK_FAILED;
                walked.assign(1, '/');
            }
            continue;
        }
        if (want_dir) {
            if (!S_ISDIR(info.st_mode)) {
                close(fd);
                close(dir);
                return CSOCK_MISSING;
            }
            close(dir);
            dir = fd;
            walked = here;
            continue;
        }
        // The socket, in the directory open on `dir`.
        struct stat holder {};
        if (fstat(dir, &holder) == 0) place->dir_owner = static_cast<uint32_t>(holder.st_uid);
        const int connected = connect_through(fd, dir, part.c_str());
        close(fd);
        close(dir);
        return connected;
    }
}

// getpwnam_r: the user called `name`.
bool posix_user_id(const char* name, uint32_t* uid) {
    passwd entry{};
    passwd* found = nullptr;
    char buffer[4096];
    if (getpwnam_r(name, &entry, buffer, sizeof buffer, &found) != 0 || found == nullptr) return false;
    *uid = static_cast<uint32_t>(found->pw_uid);
    return true;
}

// getpwuid_r: the name of user `uid`.
bool posix_user_name(uint32_t uid, char* out, size_t size) {
    passwd entry{};
    passwd* found = nullptr;
    char buffer[4096];
    if (size == 0 || getpwuid_r(static_cast<uid_t>(uid), &entry, buffer, sizeof buffer, &found) != 0 ||
        found == nullptr)
        return false;
    snprintf(out, size, "%s", found->pw_name);
    return true;
}

}  // namespace

const ConsoleSocketOps console_socket_posix_ops{posix_listen, posix_accept, try_connect, posix_read,
                                                posix_write,  posix_close,  posix_remove, posix_own_uid,
                                                posix_own_pid, posix_node_uid, posix_reach, posix_user_id,
                                                posix_user_name};

}  // namespace tessaline::detail
