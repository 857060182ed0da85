// Drop-file discovery: the state door_init keeps for the drop-file readers
// and for door_exit's write-back, and the search of the standard places.
//
// Principles of operation
// - door_init allocates the 25 preserved-line buffers (`dropfile_alloc_lines`),
//   finds the drop file and records where: `drop_file_path` is the real path
//   of the file chosen (the text readers read it and the writers write it
//   back there), `drop_file_dir` the directory the search found it in
//   (EXITINFO.BBS and its companion DORINFO1.DEF are taken from there; empty
//   when the path was given directly).
// - door_exit frees the buffers after the write-back (`dropfile_free_lines`).
// - The owner of the drop file read is noted: the write-back replaces or
//   writes the file only while it is still a regular file of that user's
//   with one name (`dropfile_may_write_back`), so a file another user put
//   in its place in a shared directory is never written, replaced or given
//   its owner's name for the new one.
// - The search list is `info_path` (the whole path the sysop gave, see
//   kit/base/field_path.h), the current directory, then the values
//   of the environment variables "RA", "QUICK", "PCB" and "BBS". Names are
//   matched without regard to case; both '\' and '/' separate directories.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

#include "kit/platform/host.h"

namespace tessaline::detail {

constexpr int DROPFILE_PRESERVED_LINES = 25;
constexpr int DROPFILE_PRESERVED_SIZE = 81;   // 79 characters, line end and NUL

// Index of the drop-file name table; -1 = none.
enum DropFileIndex : int {
    DROP_NONE = -1,
    DROP_EXITINFO = 0,      // "EXITINFO.BBS" (with DORINFO1.DEF beside it)
    DROP_DORINFO_NODE = 1,  // the node's own DORINFOn.DEF
    DROP_DORINFO1 = 2,      // "DORINFO1.DEF"
    DROP_CHAIN_TXT = 3,     // "CHAIN.TXT"
    DROP_SFDOORS = 4,       // "SFDOORS.DAT"
    DROP_DOOR_SYS = 5,      // "DOOR.SYS"
    DROP_CALLINFO = 6,      // "CALLINFO.BBS"
    DROP_SFMAIN = 7,        // "SFMAIN.DAT", SFDOORS.DAT layout
    DROP_SFFILE = 8,        // "SFFILE.DAT", SFDOORS.DAT layout
    DROP_SFMESS = 9,        // "SFMESS.DAT", SFDOORS.DAT layout
    DROP_SFSYSOP = 10,      // "SFSYSOP.DAT", SFDOORS.DAT layout
    DROP_DOOR32 = 11,       // "DOOR32.SYS"
    DROP_TABLE_SIZE = 12,
};

// Who owned a drop file when the door read it: the BBS that wrote it. The
// write-back acts on the file only while it is still theirs.
struct DropFileOwner {
    bool known;    // the file was read
    uint32_t uid;  // its owner then
};

struct DropFileState {
    char drop_file_path[HOST_PATH_SIZE];  // the drop file chosen (real path)
    DropFileOwner drop_file_owner;        // its owner when it was read
    char drop_file_dir[HOST_PATH_SIZE];   // directory the search found it in
    char node_dorinfo[13];      // the node's own DORINFO name (table entry 1)
    char* preserved_lines[DROPFILE_PRESERVED_LINES];  // P0..P24, 81 bytes each
    char line_buffer[256];      // the readers' line buffer
};

extern DropFileState dropfile;

// Allocates the 25 preserved-line buffers (empty); false when memory runs out
// (whatever was allocated is freed again).
bool dropfile_alloc_lines();
// Frees the preserved-line buffers.
void dropfile_free_lines();
// Notes who owns the drop file at `path` now, as it is read.
void dropfile_note_owner(const char* path, DropFileOwner* owner);
// True when the drop file at `path` may be written back (replaced, or
// written in place): nothing is there any more, or it is still a regular
// file with one name owned by `owner`, and not a link. Otherwise `why`
// (room for `size`) says what stands there now.
bool dropfile_may_write_back(const char* path, const DropFileOwner& owner, char* why, size_t size);
// Resets the module: frees the buffers and clears the paths.
void dropfile_reset();

// Builds the node's DORINFO name: DORINFO0.DEF to DORINFO9.DEF for nodes
// 0-9, DORINFOA.DEF to DORINFOZ.DEF for 10-35, DORINFO1.DEF above.
void dropfile_node_name(char* out, size_t size, unsigned node);

// Searches one directory for the table files; returns the index chosen by
// the newest-file rule (a file must be more than 10 seconds newer than the
// one found earlier in the table to win) and its real path, or DROP_NONE.
int dropfile_search_dir(const char* dir, char* path, size_t size);
// Searches the whole list of directories; the first directory with a
// result wins and becomes `drop_file_dir`, the path `drop_file_path`.
int dropfile_search();
// One line on what the search tried when it found nothing to read: the
// path named when it is no directory, the directories searched, the names
// looked for, and a file found that could not be read.
void dropfile_describe_search(char* out, size_t size);
// True when `path` names nothing at all (no file, directory or other entry;
// names matched without regard to case); `error` receives the system's
// reason.
bool dropfile_path_missing(const char* path, int* error);
// Finds a file by name in the search list (the configuration's custom drop
// file uses it); writes its real path and returns true when found.
bool dropfile_locate(const char* name, char* path, size_t size);
// The directories dropfile_locate and the search look in, in their order,
// joined by ", ".
std::string dropfile_search_dirs();
// The path of `name` beside the drop file: in `drop_file_dir`, or the
// current directory when that is empty (real names matched without regard
// to case).
void dropfile_beside(const char* name, char* path, size_t size);
// True when `path` names a plain file that can be opened for reading;
// writes its real path (names matched without regard to case).
bool dropfile_readable(const char* path, char* real, size_t size);

// Builds dir + name into dest, with a separator between them when dir is not
// empty and does not end in one; false (dest unchanged) when
// strlen(dir) + strlen(name) + 1 > size - 1. dest may be dir itself.
bool path_join(char* dest, const char* dir, const char* name, size_t size);
// True when text ends with tail, compared without regard to case.
bool ends_with(const char* text, const char* tail);

}  // namespace tessaline::detail
