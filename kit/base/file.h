// File and directory helpers over the host's directory services.
//
// Principles of operation
// - Paths may be written the DOS way: '\' and '/' both separate, a leading
//   drive ("C:") is ignored, and every name (directories included) is
//   matched case-insensitively, so "C:\BBS\Door.Sys" finds /bbs/DOOR.SYS.
//   An exact match is preferred when one exists.
// - Attributes follow DOS: read-only 0x01 (the owner may not write),
//   hidden 0x02 (a name beginning with '.'), system 0x04 (not a plain file
//   or directory: devices, pipes, sockets), directory 0x10, archive 0x20
//   (every plain file). A search returns plain files always, and hidden,
//   system and directory entries only when its mask has that bit.
// - A search reads its whole directory at `file_find_first`, so no
//   directory stays open while the program waits for a key. Names longer
//   than 12 characters cannot be delivered in a `FileEntry` and are left out.
#pragma once

#include <cstddef>
#include <cstdint>
#include <ctime>

namespace tessaline::detail {

constexpr uint16_t FILE_ATTR_READ_ONLY = 0x01;
constexpr uint16_t FILE_ATTR_HIDDEN = 0x02;
constexpr uint16_t FILE_ATTR_SYSTEM = 0x04;
constexpr uint16_t FILE_ATTR_DIRECTORY = 0x10;
constexpr uint16_t FILE_ATTR_ARCHIVE = 0x20;

// Result codes of the search.
enum FileResult : int {
    FILE_OK = 0,
    FILE_NO_MEMORY = 2,
    FILE_NO_MATCH = 4,
    FILE_EXHAUSTED = 5,
};

// One entry found by a search.
struct FileEntry {
    char name[13];    // at most 12 characters, NUL-terminated
    uint16_t attrib;  // DOS attribute bits
    time_t time;      // last-write time
    uint32_t size;    // size in bytes (cut to 32 bits)
};

// A running search (opaque; freed by file_find_close).
struct FindHandle;

// Starts a search for `pattern` ('*' and '?' wildcards in the last name)
// with the attribute mask; 0 with a new handle, 2 no memory, 4 no match.
int file_find_first(const char* pattern, uint16_t attrib_mask, FindHandle** out);
// Next entry of the search: 0 and `entry` filled, or 5 (entry untouched).
int file_find_next(FindHandle* handle, FileEntry* entry);
// Ends a search and frees its handle.
void file_find_close(FindHandle* handle);
// Calendar time of a DOS date word and time word, as local time.
time_t dos_date_time_to_time(uint16_t date, uint16_t time);
// Changes the current directory (drive letter ignored); 0 on success, 1 on failure.
int change_dir(const char* path);
// Writes the absolute current directory; false (buffer emptied) when it does not fit.
bool get_cwd(char* buffer, size_t size);
// Tests a path: mode 0 existence, 2 writing, 4 reading, other both; 0 = passed, 1 = failed.
uint8_t file_access(const char* path, int mode);
// Turns a DOS-style path into the real path of this system: separators and
// drive fixed, each existing name matched without regard to case (names
// not found are kept as written). False when the result does not fit.
bool file_resolve(const char* path, char* out, size_t size);

}  // namespace tessaline::detail
