// A disk that can lose its power: a test double of the file layer (the
// kit's file writers, host.file_io, and the tables of the change file and
// the vote journal) that passes every call on to the real files of one
// directory and keeps apart what has reached the disk. At each sync point
// (just before a file's or the directory's sync takes effect) and at the
// end, it gives the directories a power loss would leave:
// - a file's data not yet synced dropped, kept, or torn at 512-byte sector
//   boundaries (every other sector kept; an append kept as a prefix);
// - the renames, removals and creations not yet made to last by a sync of
//   the directory undone, each on its own or together (any of them may have
//   reached the disk, in any order).
// What it knows of a file's data is what the file holds, so writes made
// through any call (stdio included) count; a file's data lasts once it is
// synced (fsync, fdatasync), its name once the directory is.
//
// A planted fault leaves out a sync the code makes (as if it were not
// made): the syncs of files whose name holds a text, or a given directory
// sync. The walk must catch it.
#pragma once

#include <map>
#include <string>
#include <vector>

namespace power_loss {

// One directory as a power loss would leave it: name -> bytes.
struct Image {
    std::string label;
    std::map<std::string, std::string> files;
};

// One sync point and what a power loss there can leave.
struct Point {
    std::string label;
    bool told;  // what the caller or sysop was told by then must be stored
    std::vector<Image> images;
};

// Faults to plant: syncs the code makes, left out.
struct Plant {
    std::string sync_of;  // the syncs of every file whose name holds this text
    int dir_sync{0};      // the directory sync of this number (from 1; 0: none)
};

class Disk {
public:
    // Takes `dir` as it is now as what has reached the disk, and puts the
    // double in place of the file layer's tables.
    explicit Disk(const std::string& dir, Plant plant = {});
    // Puts the production tables back.
    ~Disk();
    Disk(const Disk&) = delete;
    Disk& operator=(const Disk&) = delete;

    // From here on, what the operation told is stored (points carry told).
    void told();
    // The last point: the operation is over.
    void end();
    const std::vector<Point>& points() const;

    struct Model;  // the disk's state (power_loss.cpp)

private:
    Model* model_;
};

// Writes the image's files into the empty directory `dir`.
void materialize(const Image& image, const std::string& dir);

}  // namespace power_loss
