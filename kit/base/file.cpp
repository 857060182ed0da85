// File and directory helpers: DOS-style paths and searches over host.dir.
#include "kit/base/file.h"

#include <cctype>
#include <cstdio>
#include <cstring>
#include <new>
#include <string>
#include <vector>

#include "kit/platform/file_worker.h"
#include "kit/platform/host.h"

namespace tessaline::detail {

struct FindHandle {
    std::vector<FileEntry> entries;  // every match, in directory order
    size_t next;                     // the entry the next call delivers
};

// True when two names are equal without regard to ASCII case.
static bool file_same_name(const char* a, const char* b) {
    for (; *a && *b; a++, b++) {
        if (tolower(static_cast<unsigned char>(*a)) != tolower(static_cast<unsigned char>(*b))) return false;
    }
    return *a == *b;
}

// Skips a leading drive ("C:") and turns '\' into '/'.
static std::string file_normalise(const char* path) {
    if (isalpha(static_cast<unsigned char>(path[0])) && path[1] == ':') path += 2;
    std::string s(path);
    for (char& c : s) {
        if (c == '\\') c = '/';
    }
    return s;
}

// Appends one name to a directory path with a single '/'.
static std::string file_join(const std::string& dir, const std::string& name) {
    if (dir.empty()) return name;
    if (dir.back() == '/') return dir + name;
    return dir + "/" + name;
}

// The real name of `name` inside `dir`: itself when it exists, else the first
// entry equal to it without regard to case, else itself.
static std::string file_match_name(const std::string& dir, const std::string& name) {
    DirEntryInfo info;
    std::string exact = file_join(dir.empty() ? "." : dir, name);
    if (host.dir->stat(exact.c_str(), &info)) return name;
    void* listing = host.dir->open(dir.empty() ? "." : dir.c_str());
    if (listing == nullptr) return name;
    char entry[256];
    std::string found = name;
    while (host.dir->next(listing, entry, sizeof entry)) {
        if (file_same_name(entry, name.c_str())) {
            found = entry;
            break;
        }
    }
    host.dir->close(listing);
    return found;
}

// Resolves a DOS-style path into a std::string.
static std::string file_resolve_string(const char* path) {
    std::string s = file_normalise(path);
    std::string result = (!s.empty() && s[0] == '/') ? "/" : "";
    size_t i = 0;
    while (i <= s.size()) {
        size_t end = s.find('/', i);
        if (end == std::string::npos) end = s.size();
        std::string part = s.substr(i, end - i);
        i = end + 1;
        if (part.empty()) continue;
        if (part == "." || part == "..") {
            result = file_join(result, part);
            continue;
        }
        result = file_join(result, file_match_name(result, part));
    }
    if (result.empty()) result = ".";
    return result;
}

// Copies the resolved path into the caller's buffer.
bool file_resolve(const char* path, char* out, size_t size) {
    if (size == 0) return false;
    out[0] = '\0';
    if (path == nullptr) return false;
    std::string r = file_resolve_string(path);
    if (r.size() + 1 > size) return false;
    memcpy(out, r.c_str(), r.size() + 1);
    return true;
}

// DOS wildcard match without regard to case: '*' any run, '?' one character;
// a pattern ending in ".*" also matches names without an extension.
static bool file_wild_match(const char* pattern, const char* name) {
    if (*pattern == '\0') return *name == '\0';
    if (*pattern == '*') {
        for (const char* n = name;; n++) {
            if (file_wild_match(pattern + 1, n)) return true;
            if (*n == '\0') return false;
        }
    }
    if (*name == '\0') return strcmp(pattern, ".*") == 0 || strcmp(pattern, ".") == 0;
    if (*pattern != '?' &&
        tolower(static_cast<unsigned char>(*pattern)) != tolower(static_cast<unsigned char>(*name)))
        return false;
    return file_wild_match(pattern + 1, name + 1);
}

// DOS attribute bits of an entry.
static uint16_t file_attributes(const char* name, const DirEntryInfo& info) {
    uint16_t a = 0;
    if (!info.writable) a |= FILE_ATTR_READ_ONLY;
    if (name[0] == '.') a |= FILE_ATTR_HIDDEN;
    if (info.is_directory) a |= FILE_ATTR_DIRECTORY;
    else if (info.regular) a |= FILE_ATTR_ARCHIVE;
    else a |= FILE_ATTR_SYSTEM;
    return a;
}

// Whether a search with `mask` returns an entry with attributes `attrib`.
static bool file_mask_admits(uint16_t attrib, uint16_t mask) {
    uint16_t special = FILE_ATTR_HIDDEN | FILE_ATTR_SYSTEM | FILE_ATTR_DIRECTORY;
    return (attrib & special & ~mask) == 0;
}

// Lists the matches of a pattern into `entries`.
static void file_collect(const char* pattern, uint16_t mask, std::vector<FileEntry>& entries) {
    std::string s = file_normalise(pattern);
    size_t slash = s.rfind('/');
    std::string dir = slash == std::string::npos ? "" : s.substr(0, slash + 1);
    std::string wild = slash == std::string::npos ? s : s.substr(slash + 1);
    std::string real_dir = dir.empty() ? "." : file_resolve_string(dir.c_str());
    void* listing = host.dir->open(real_dir.c_str());
    if (listing == nullptr) return;
    char name[256];
    while (host.dir->next(listing, name, sizeof name)) {
        if (strlen(name) > 12 || !file_wild_match(wild.c_str(), name)) continue;
        DirEntryInfo info;
        if (!host.dir->stat(file_join(real_dir, name).c_str(), &info)) continue;
        FileEntry e{};
        e.attrib = file_attributes(name, info);
        if (!file_mask_admits(e.attrib, mask)) continue;
        memcpy(e.name, name, strlen(name) + 1);
        e.time = static_cast<time_t>(info.mtime);
        e.size = static_cast<uint32_t>(info.size > 0xFFFFFFFFu ? 0xFFFFFFFFu : info.size);
        entries.push_back(e);
    }
    host.dir->close(listing);
}

// Starts a search and keeps its matches in a new handle.
int file_find_first(const char* pattern, uint16_t attrib_mask, FindHandle** out) {
    *out = nullptr;
    FindHandle* h = new (std::nothrow) FindHandle{};
    if (h == nullptr) return FILE_NO_MEMORY;
    if (pattern) file_collect(pattern, attrib_mask, h->entries);
    if (h->entries.empty()) {
        delete h;
        return FILE_NO_MATCH;
    }
    *out = h;
    return FILE_OK;
}

// Delivers the next match, or 5 once every match has been delivered.
int file_find_next(FindHandle* handle, FileEntry* entry) {
    if (handle == nullptr || handle->next >= handle->entries.size()) return FILE_EXHAUSTED;
    *entry = handle->entries[handle->next++];
    return FILE_OK;
}

// Frees a search handle.
void file_find_close(FindHandle* handle) {
    delete handle;
}

// Converts the DOS date and time words through the local calendar.
time_t dos_date_time_to_time(uint16_t date, uint16_t time) {
    tm t{};
    t.tm_sec = (time & 0x1F) * 2;
    t.tm_min = (time >> 5) & 0x3F;
    t.tm_hour = time >> 11;
    t.tm_mday = date & 0x1F;
    t.tm_mon = ((date >> 5) & 0x0F) - 1;
    t.tm_year = (date >> 9) + 80;
    t.tm_isdst = -1;  // the local clock's own rule for that date
    return mktime(&t);
}

// Resolves the path and makes it the current directory.
int change_dir(const char* path) {
    if (path == nullptr) return 1;
    std::string r = file_resolve_string(path);
    if (!host.dir->chdir(r.c_str())) return 1;
    fworker_directory_changed();  // the file worker follows
    return 0;
}

// The absolute current directory.
bool get_cwd(char* buffer, size_t size) {
    if (size == 0) return false;
    if (host.dir->getcwd(buffer, size)) return true;
    buffer[0] = '\0';
    return false;
}

// True for "X:\" and "\" (also written with '/').
static bool file_is_root(const char* path) {
    size_t n = strlen(path);
    if (n == 1) return path[0] == '\\' || path[0] == '/';
    return n == 3 && isalpha(static_cast<unsigned char>(path[0])) && path[1] == ':' &&
           (path[2] == '\\' || path[2] == '/');
}

// Existence, write and read tests the DOS way: hidden and system entries do
// not exist, a read-only file cannot be written, only plain files open.
uint8_t file_access(const char* path, int mode) {
    if (path == nullptr || path[0] == '\0') return 1;
    DirEntryInfo info;
    if (file_is_root(path)) {
        if (mode != 0) return 1;
        return host.dir->stat("/", &info) ? 0 : 1;
    }
    std::string real = file_resolve_string(path);
    size_t slash = real.rfind('/');
    const char* base = real.c_str() + (slash == std::string::npos ? 0 : slash + 1);
    if (!host.dir->stat(real.c_str(), &info)) return 1;
    uint16_t attrib = file_attributes(base, info);
    if (!file_mask_admits(attrib, FILE_ATTR_READ_ONLY | FILE_ATTR_DIRECTORY | FILE_ATTR_ARCHIVE)) return 1;
    if (mode == 0) return 0;
    if (!info.regular) return 1;
    if (mode != 4 && (attrib & FILE_ATTR_READ_ONLY)) return 1;
    FILE* f = fopen(real.c_str(), mode == 2 ? "a" : mode == 4 ? "r" : "r+");
    if (f == nullptr) return 1;
    fclose(f);
    return 0;
}

}  // namespace tessaline::detail
