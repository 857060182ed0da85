// Quib, the voting booth door: its entry, main menu and application state.
#pragma once

#include <cstdint>

#include "app/records.h"

// Application-wide state, kept from start-up to exit.
struct QuibState {
    int16_t view_mode{1};      // chooser filter of the R entry: 1 voted on, 3 all
    int16_t voted_count{};     // votes cast during this call
    VoterRecord voter{};       // the caller's voter record
    int32_t voter_number{-1};  // its record number in "QUIB.USR"
};

extern QuibState quib;

// Runs the door: prepares the kit, opens the caller's voter record and runs
// the main menu until the caller leaves. Never returns normally.
int quib_main(int argc, char** argv);
// The main menu loop; returns when the caller chose E or confirmed H, with
// that key.
char quib_menu_loop();
// Configuration lines the kit does not know: "ViewUnanswered Yes/No" and
// "SyncVotes Yes/No" (votes and added questions synced to the disk before
// the caller is told, so that they survive a power loss).
void config_line_handler(char* keyword, char* value);
// The data files cannot be reached (their share stopped answering): tells
// the caller and ends the door with errorlevel 1.
void quib_files_unreachable();
// Writes the number of votes cast in this call to the log.
void before_exit_handler();
// "Press [ENTER] to continue." and waits for Enter.
void wait_for_enter();
// Puts the application state back to its start values (tests).
void quib_reset();
