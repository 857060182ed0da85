// Test helpers for drop files: scratch directories, files from bytes, the
// samples in tests/fixtures/dropfiles, line lists with a chosen line end.
#pragma once

#include <cstdint>
#include <cstdio>
#include <initializer_list>
#include <string>
#include <vector>

namespace fixture {

// A fresh directory under the system's temporary directory, removed with
// everything in it when the object goes.
struct TempDir {
    std::string path;
    TempDir();
    ~TempDir();
    std::string operator/(const std::string& name) const { return path + "/" + name; }
};

// Writes the bytes to the file (replacing it).
void write_file(const std::string& path, const std::string& bytes);
// The whole file, or "" when it cannot be read.
std::string read_file(const std::string& path);
// A file of the drop-file samples, e.g. "maximus-ng/Door.Sys".
std::string sample(const std::string& relative);
// An anonymous file holding the bytes, positioned at its start.
FILE* memory_file(const std::string& bytes);
// Sets the last-write time of a file.
void set_mtime(const std::string& path, int64_t calendar_seconds);
// The lines joined, each followed by the line end.
std::string lines(const std::vector<std::string>& text, const std::string& end = "\r\n");
// The file's lines without their line ends (CR LF or LF).
std::vector<std::string> split_lines(const std::string& bytes);

}  // namespace fixture
