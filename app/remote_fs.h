// The change file's and the vote journal's system calls where the data
// files are on a share: made in the kit's file process (door_file_call),
// so that a share that stops answering never holds the door itself.
#pragma once

// Puts the tables that make those calls through the kit in place of the
// production ones (intent_fs, journal_fs).
void remote_fs_install();
