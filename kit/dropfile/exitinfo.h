// EXITINFO.BBS: the binary drop file holding the BBS's whole user record.
//
// Principles of operation
// - Four forms, chosen by the file's size: 452-476 bytes the base record
//   with its short tail (`info_type` 1), 477-1492 the base record with the
//   mid-size tail (8), 1493-2362 the base record and its extension (2),
//   2363 or more the large record (11). Smaller files are refused.
// - The record is kept in buffers for the whole call. The write-back puts
//   the current field values into the same buffers and writes them over
//   the start of the file, so every byte the kit does not know goes back
//   to the BBS unchanged.
// - Strings are a length byte followed by their slot; a length beyond the
//   slot reads as an empty text; a write stores the length and the text
//   and leaves the rest of the slot as the file had it.
#pragma once

#include <cstddef>
#include <cstdint>

#include "kit/dropfile/dropfile.h"
#include "kit/platform/host.h"

namespace tessaline::detail {

constexpr size_t EXITINFO_BASE_SIZE = 902;       // base buffer (mid-size tail included)
constexpr size_t EXITINFO_EXT_SIZE = 1017;       // extension of form 2
constexpr size_t EXITINFO_LARGE_SIZE = 2363;     // the large record

struct ExitInfoState {
    bool held;                  // a record was read and is waiting for the write-back
    uint8_t form;               // info_type of the form read
    size_t bytes_read;          // bytes of the base record read (form 8 writes these back)
    char path[HOST_PATH_SIZE];  // the file read, written back there
    DropFileOwner owner;        // its owner when it was read
    uint8_t base[EXITINFO_BASE_SIZE];
    uint8_t ext[EXITINFO_EXT_SIZE];
    uint8_t large[EXITINFO_LARGE_SIZE];
};

extern ExitInfoState exitinfo;

// Resets the module (drops any record held).
void exitinfo_reset();

// Reads EXITINFO.BBS from `drop_file_dir` (the current directory when it is
// empty). On success sets `info_type` to the form, `user_attribute_known`
// and the fields; on failure leaves `info_type` as it was. Sets
// `page_pausing` from the caller's attributes whenever the file opened.
void read_exit_info();
// Writes the record back over the start of the file it was read from;
// `hang_up` is the flag door_exit got (stored in the mid-size tail). Drops
// the buffers. False when nothing was held or the file could not be written.
bool write_exit_info(bool hang_up);
// The same, over the start of the file at `path` (a copy of the file read,
// which the caller then puts in its place).
bool write_exit_info(const char* path, bool hang_up);
// The path of the EXITINFO.BBS read (empty when none was read).
void exit_info_path(char* path, size_t size);
// Drops a record read without writing it back (the start-up gave up on it).
void exitinfo_release();

}  // namespace tessaline::detail
