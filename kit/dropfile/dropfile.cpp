// Drop-file discovery: the state kept for the readers and the write-back,
// the name table, the directory search with its newest-file rule.
#include "kit/dropfile/dropfile.h"

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include <string>

#include "kit/base/control.h"
#include "kit/base/field_path.h"
#include "kit/base/file.h"
#include "kit/platform/file_io.h"
#include "kit/platform/host.h"

namespace tessaline::detail {

DropFileState dropfile;

// The names of the table, by index; entry 1 is the node's own DORINFO name.
static const char* table_name(int index) {
    static_assert(DROP_TABLE_SIZE == 12);
    switch (index) {
    case DROP_EXITINFO: return "EXITINFO.BBS";
    case DROP_DORINFO_NODE: return dropfile.node_dorinfo[0] ? dropfile.node_dorinfo : "DORINFO1.DEF";
    case DROP_DORINFO1: return "DORINFO1.DEF";
    case DROP_CHAIN_TXT: return "CHAIN.TXT";
    case DROP_SFDOORS: return "SFDOORS.DAT";
    case DROP_DOOR_SYS: return "DOOR.SYS";
    case DROP_CALLINFO: return "CALLINFO.BBS";
    case DROP_SFMAIN: return "SFMAIN.DAT";
    case DROP_SFFILE: return "SFFILE.DAT";
    case DROP_SFMESS: return "SFMESS.DAT";
    case DROP_SFSYSOP: return "SFSYSOP.DAT";
    case DROP_DOOR32: return "DOOR32.SYS";
    default: return "";
    }
}

// Allocates (or empties) the 25 preserved-line buffers.
bool dropfile_alloc_lines() {
    for (int i = 0; i < DROPFILE_PRESERVED_LINES; ++i) {
        if (dropfile.preserved_lines[i] != nullptr) {
            dropfile.preserved_lines[i][0] = '\0';
            continue;
        }
        dropfile.preserved_lines[i] = static_cast<char*>(calloc(DROPFILE_PRESERVED_SIZE, 1));
        if (dropfile.preserved_lines[i] == nullptr) {
            dropfile_free_lines();
            return false;
        }
    }
    return true;
}

// Frees the preserved-line buffers.
void dropfile_free_lines() {
    for (char*& line : dropfile.preserved_lines) {
        free(line);
        line = nullptr;
    }
}

void dropfile_note_owner(const char* path, DropFileOwner* owner) {
    FioFound found;
    *owner = DropFileOwner{};
    if (path == nullptr || path[0] == '\0' || fio_may_act_on(path, 0, &found) == FIO_MISSING) return;
    *owner = DropFileOwner{true, found.uid};
}

bool dropfile_may_write_back(const char* path, const DropFileOwner& owner, char* why, size_t size) {
    if (size > 0) why[0] = '\0';
    if (!owner.known) return true;
    FioFound found;
    const int verdict = fio_may_act_on(path, owner.uid, &found);
    if (verdict == FIO_MAY_ACT || verdict == FIO_MISSING) return true;
    fio_why_not(found, owner.uid, verdict == FIO_FOREIGN ? "who owned it when the door read it" : "", why, size);
    return false;
}

// Back to the state of program start.
void dropfile_reset() {
    dropfile_free_lines();
    dropfile = DropFileState{};
}

// The node's own DORINFO name.
void dropfile_node_name(char* out, size_t size, unsigned node) {
    if (node <= 9)
        snprintf(out, size, "DORINFO%u.DEF", node);
    else if (node <= 35)
        snprintf(out, size, "DORINFO%c.DEF", static_cast<char>(node + 55));
    else
        snprintf(out, size, "DORINFO1.DEF");
}

// True for the two directory separators.
static bool is_separator(char c) {
    return c == '\\' || c == '/';
}

// Joins a directory and a name, refusing what does not fit.
bool path_join(char* dest, const char* dir, const char* name, size_t size) {
    size_t dir_len = strlen(dir), name_len = strlen(name);
    if (size == 0 || dir_len + name_len + 1 > size - 1) return false;
    bool separator = dir_len > 0 && !is_separator(dir[dir_len - 1]);
    // dest may be dir itself: the directory part is already in place then.
    if (dest != dir) memmove(dest, dir, dir_len);
    if (separator) dest[dir_len++] = '/';
    memmove(dest + dir_len, name, name_len);
    dest[dir_len + name_len] = '\0';
    return true;
}

// Upper-cases one ASCII letter.
static char upper(char c) {
    return c >= 'a' && c <= 'z' ? static_cast<char>(c - 32) : c;
}

// Tail comparison without regard to case.
bool ends_with(const char* text, const char* tail) {
    size_t text_len = strlen(text), tail_len = strlen(tail);
    if (text_len < tail_len) return false;
    const char* p = text + text_len - tail_len;
    for (size_t i = 0; i < tail_len; ++i)
        if (upper(p[i]) != upper(tail[i])) return false;
    return true;
}

// A plain file that opens for reading, with its real path.
bool dropfile_readable(const char* path, char* real, size_t size) {
    if (path == nullptr || path[0] == '\0') return false;
    if (file_access(path, 4) != 0) return false;
    return file_resolve(path, real, size);
}

// Nothing by that name: resolved without regard to case, not even a
// hidden or special entry.
bool dropfile_path_missing(const char* path, int* error) {
    *error = 0;
    char real[HOST_PATH_SIZE];
    if (!file_resolve(path, real, sizeof real)) {
        *error = ENAMETOOLONG;
        return true;
    }
    DirEntryInfo info{};
    errno = 0;
    if (host.dir->stat(real, &info)) return false;
    *error = errno != 0 ? errno : ENOENT;
    return true;
}

// Last-write time of the first plain file matching `path`; false when none.
static bool file_time(const char* path, int32_t* t) {
    FindHandle* handle = nullptr;
    if (file_find_first(path, 0, &handle) != FILE_OK) return false;
    FileEntry entry{};
    bool found = file_find_next(handle, &entry) == FILE_OK;
    file_find_close(handle);
    if (found) *t = static_cast<int32_t>(entry.time);
    return found;
}

// The table search of one directory with the newest-file rule.
int dropfile_search_dir(const char* dir, char* path, size_t size) {
    int best = DROP_NONE;
    int32_t best_time = 0;
    for (int i = 0; i < DROP_TABLE_SIZE; ++i) {
        // The node's own DORINFO name may be the same file as DORINFO1.DEF.
        if (i == DROP_DORINFO1 && best == DROP_DORINFO_NODE) continue;
        char candidate[HOST_PATH_SIZE];
        if (!path_join(candidate, dir, table_name(i), sizeof candidate)) continue;
        int32_t t = 0;
        if (!file_time(candidate, &t)) continue;
        // A file must be more than 10 seconds newer than one found earlier.
        if (best != DROP_NONE && !(static_cast<int64_t>(t) > static_cast<int64_t>(best_time) + 10))
            continue;
        char real[HOST_PATH_SIZE];
        if (!dropfile_readable(candidate, real, sizeof real)) continue;
        best = i;
        best_time = t;
        str_copy(path, real, size);
    }
    return best;
}

// Environment variables naming BBS directories, searched after the current one.
static const char* const bbs_variables[] = {"RA", "QUICK", "PCB", "BBS"};

// The directories of the search list, in order; false past the end.
static bool search_dir(int n, const char** dir) {
    int k = 0;
    const char* info_path = field_path_get(FIELD_INFO_PATH);
    if (info_path[0] != '\0' && k++ == n) {
        *dir = info_path;
        return true;
    }
    if (k++ == n) {
        *dir = "./";
        return true;
    }
    for (const char* name : bbs_variables) {
        const char* value = getenv(name);
        if (value == nullptr) continue;
        if (k++ == n) {
            *dir = value;
            return true;
        }
    }
    return false;
}

// What the search tried, as one line: a path named that is neither a
// drop file nor a directory (with the system's reason), the directories
// searched and the names looked for in each.
void dropfile_describe_search(char* out, size_t size) {
    std::string text;
    const char* named = field_path_get(FIELD_INFO_PATH);
    DirEntryInfo info{};
    if (named[0] != '\0' && !(host.dir->stat(named, &info) && info.is_directory)) {
        text += named;
        text += ": ";
        text += host.dir->stat(named, &info) ? "not a drop file this door reads" : "no such file or directory";
        text += "; ";
    }
    text += "searched";
    const char* dir = nullptr;
    for (int n = 0; search_dir(n, &dir); ++n) {
        text += n == 0 ? " " : ", ";
        text += dir;
    }
    text += " for";
    for (int i = 0; i < DROP_TABLE_SIZE; ++i) {
        if (i == DROP_DORINFO1 && strcmp(table_name(DROP_DORINFO_NODE), "DORINFO1.DEF") == 0) continue;
        text += i == 0 ? " " : ", ";
        text += table_name(i);
    }
    if (dropfile.drop_file_path[0] != '\0') {
        text += "; found ";
        text += dropfile.drop_file_path;
        text += ", which ended before its last required line";
    }
    str_copy(out, text.c_str(), size);
}

// The search of every directory of the list; the first with a result wins.
int dropfile_search() {
    const char* dir = nullptr;
    for (int n = 0; search_dir(n, &dir); ++n) {
        char path[HOST_PATH_SIZE];
        int index = dropfile_search_dir(dir, path, sizeof path);
        if (index == DROP_NONE) continue;
        str_copy(dropfile.drop_file_dir, dir);
        str_copy(dropfile.drop_file_path, path);
        return index;
    }
    return DROP_NONE;
}

// The first directory of the search list holding the named file.
bool dropfile_locate(const char* name, char* path, size_t size) {
    const char* dir = nullptr;
    for (int n = 0; search_dir(n, &dir); ++n) {
        char candidate[HOST_PATH_SIZE];
        if (!path_join(candidate, dir, name, sizeof candidate)) continue;
        if (dropfile_readable(candidate, path, size)) return true;
    }
    return false;
}

std::string dropfile_search_dirs() {
    std::string text;
    const char* dir = nullptr;
    std::string last;
    for (int n = 0; search_dir(n, &dir); ++n) {
        std::string one = dir;
        while (one.size() > 1 && (one.back() == '/' || one.back() == '\\')) one.pop_back();
        if (one == last) continue;  // "-D ." beside the current directory "./"
        text += (text.empty() ? "" : ", ") + std::string(dir);
        last = one;
    }
    return text;
}

// A file of the drop-file directory.
void dropfile_beside(const char* name, char* path, size_t size) {
    char joined[HOST_PATH_SIZE];
    if (!path_join(joined, dropfile.drop_file_dir, name, sizeof joined)) {
        str_copy(path, "", size);
        return;
    }
    if (!file_resolve(joined, path, size)) str_copy(path, joined, size);
}

}  // namespace tessaline::detail
