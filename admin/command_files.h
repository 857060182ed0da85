// The data files as quib-admin's commands take them (admin/commands.cpp
// alone includes this): both locked in the order a vote takes them, what a
// stopped run left settled first (a change, a half-written vote, temporary
// files), one file read for a command that reads it alone, what a reader
// needs read under shared locks, and both stored in one locked step.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "admin/check.h"
#include "admin/cli.h"
#include "admin/files.h"

namespace command_files {

// A command's place: the paths and where messages go.
struct CommandRun {
    const AdminCommand& command;
    std::string questions_path;
    std::string voters_path;
    std::string* out;
    std::string* err;
    bool utf8;  // the terminal's character set
};

// Writes a message and returns the usage/access status.
int failure(CommandRun* run, const std::string& message);

// Both files, locked question file first and voter file second, as a vote
// takes them (waiting for the voter file while holding the question file
// is safe only because every holder of both keeps that order); kept locked
// for a change.
struct BothLocked {
    AdminFile questions;
    AdminFile voters;
    ~BothLocked() {
        admin_unlock(&voters);
        admin_unlock(&questions);
    }
};

// What lock_both does about a change left unfinished in the files (see
// app/intent.h) and about temporary files left by a stopped run.
struct Settling {
    bool settle{true};   // finish or undo the change (else only look at it)
    bool clean{false};   // remove the stale temporary files
    bool usable{true};   // false: a change could be neither finished nor undone
    std::vector<AdminProblem> found;  // what was found, and done
};

// Locks and reads both files; a change left unfinished in them is settled
// first (and both are locked again, as settling replaced them).
int lock_both(CommandRun* run, BothLocked* files, AdminData* data, Settling* settling);
// Locks and reads both files for a change: a change left unfinished is
// settled and stale temporary files are removed first.
int lock_both_for_change(CommandRun* run, BothLocked* files, AdminData* data);
// Reads one file whole under its lock, held only for the read (what a
// stopped run left settled first, with both files held).
int read_one(CommandRun* run, const std::string& path, std::vector<uint8_t>* bytes);
// Reads what list, show and export need (the voters only with `voters`)
// with read access alone.
int read_for_reader(CommandRun* run, bool voters, AdminData* data);
// Writes the changed files while both are still held (the change file
// recording a change to both); `what` names the change.
int store_both(CommandRun* run, const AdminData& before, const AdminData& after, bool voters_changed,
               const std::string& what);

}  // namespace command_files
