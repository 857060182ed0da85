// The production directory services: opendir/readdir, stat, chdir, getcwd.
#include <dirent.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstring>

#include "kit/platform/host.h"

namespace tessaline::detail {

// Opens a directory listing.
static void* posix_open(const char* path) {
    return opendir(path);
}

// Copies the next entry's name; false at the end or when it does not fit.
static bool posix_next(void* dir, char* name, size_t size) {
    for (;;) {
        dirent* entry = readdir(static_cast<DIR*>(dir));
        if (entry == nullptr) return false;
        size_t length = strlen(entry->d_name);
        if (length + 1 > size) continue;  // a name the caller cannot hold is skipped
        memcpy(name, entry->d_name, length + 1);
        return true;
    }
}

// Ends a listing.
static void posix_close(void* dir) {
    closedir(static_cast<DIR*>(dir));
}

// Reads the facts of a path, following symbolic links.
static bool posix_stat(const char* path, DirEntryInfo* info) {
    struct stat st{};
    if (stat(path, &st) != 0) return false;
    info->is_directory = S_ISDIR(st.st_mode);
    info->regular = S_ISREG(st.st_mode);
    info->writable = (st.st_mode & S_IWUSR) != 0;
    info->size = static_cast<uint64_t>(st.st_size);
    info->mtime = static_cast<int64_t>(st.st_mtime);
    return true;
}

// Changes the current directory.
static bool posix_chdir(const char* path) {
    return chdir(path) == 0;
}

// Absolute current directory.
static bool posix_getcwd(char* buffer, size_t size) {
    return getcwd(buffer, size) != nullptr;
}

const DirOps dir_posix_ops{posix_open, posix_next, posix_close, posix_stat, posix_chdir, posix_getcwd};

}  // namespace tessaline::detail
