// Test helpers for drop files.
#include "tests/support/dropfile_fixtures.h"

#include <filesystem>
#include <fstream>
#include <sstream>
#include <stdexcept>

#include <sys/stat.h>
#include <utime.h>

namespace fixture {

// mkdtemp replaces the six X's in place and creates the directory, so it needs a writable,
// NUL-terminated buffer instead of the string itself.
TempDir::TempDir() {
    std::string pattern = (std::filesystem::temp_directory_path() / "dropfiles-XXXXXX").string();
    std::vector<char> buffer(pattern.begin(), pattern.end());
    buffer.push_back('\0');
    if (mkdtemp(buffer.data()) == nullptr) throw std::runtime_error("mkdtemp failed");
    path = buffer.data();
}

// The error_code form does not throw on a failed removal, which matters in a destructor.
TempDir::~TempDir() {
    std::error_code ec;
    std::filesystem::remove_all(path, ec);
}

void write_file(const std::string& path, const std::string& bytes) {
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
}

// A missing file and an empty one both give an empty string.
std::string read_file(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    if (!in) return "";
    std::ostringstream s;
    s << in.rdbuf();
    return s.str();
}

// Relies on that empty string, so an empty sample is reported as missing too.
std::string sample(const std::string& relative) {
    std::string bytes = read_file(std::string(FIXTURE_DIR) + "/dropfiles/" + relative);
    if (bytes.empty()) throw std::runtime_error("missing sample " + relative);
    return bytes;
}

// The caller must fclose the result, which also deletes the file. Without the rewind, reading
// would start at the end.
FILE* memory_file(const std::string& bytes) {
    FILE* f = tmpfile();
    if (f == nullptr) throw std::runtime_error("tmpfile failed");
    fwrite(bytes.data(), 1, bytes.size(), f);
    rewind(f);
    return f;
}

void set_mtime(const std::string& path, int64_t calendar_seconds) {
    utimbuf times{static_cast<time_t>(calendar_seconds), static_cast<time_t>(calendar_seconds)};
    utime(path.c_str(), &times);
}

// The ending follows the last line as well: a and b with "\r\n" give "a\r\nb\r\n".
std::string lines(const std::vector<std::string>& text, const std::string& end) {
    std::string out;
    for (const std::string& line : text) out += line + end;
    return out;
}

std::vector<std::string> split_lines(const std::string& bytes) {
    std::vector<std::string> out;
    std::string line;
    for (size_t i = 0; i < bytes.size(); ++i) {
        if (bytes[i] == '\n') {
            // Removes a single CR, and only in front of a line feed.
            if (!line.empty() && line.back() == '\r') line.pop_back();
            out.push_back(line);
            line.clear();
        } else {
            line += bytes[i];
        }
    }
    // Keeps a last line without a line feed; text that ends in one adds no empty entry.
    if (!line.empty()) out.push_back(line);
    return out;
}

}  // namespace fixture
