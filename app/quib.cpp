// Entry and main menu of the voting door.
#include "app/quib.h"

#include <cstdio>

#include "app/add.h"
#include "app/check.h"
#include "app/datafile.h"
#include "app/io.h"
#include "app/journal.h"
#include "app/remote_fs.h"
#include "app/results.h"
#include "app/vote.h"
#include <tessaline/tessaline.h>

QuibState quib;

// Puts the application state back to its start values.
void quib_reset() {
    quib = QuibState{};
    datafile_reset();
    io_reset();
    journal_reset();
}

// Asks for Enter and waits for it.
void wait_for_enter() {
    io_printf("`bright white`Press [ENTER] to continue.\n\r");
    io->get_answer("\n\r");
}

// Case-insensitive equality of two ASCII texts.
static bool same_word(const char* a, const char* b) {
    for (; *a && *b; ++a, ++b) {
        char x = (*a >= 'a' && *a <= 'z') ? static_cast<char>(*a - 32) : *a;
        char y = (*b >= 'a' && *b <= 'z') ? static_cast<char>(*b - 32) : *b;
        if (x != y) return false;
    }
    return *a == *b;
}

// Takes the door's own configuration lines, "ViewUnanswered" and
// "SyncVotes"; any other keyword is not the door's, and a value other than
// Yes or No is warned of.
void config_line_handler(char* keyword, char* value) {
    bool view = keyword != nullptr && same_word(keyword, "ViewUnanswered");
    bool sync = keyword != nullptr && same_word(keyword, "SyncVotes");
    if (value == nullptr || (!view && !sync)) {
        door_warn_config_line(nullptr);
        return;
    }
    bool yes = same_word(value, "Yes"), no = same_word(value, "No");
    if (!yes && !no) {
        bool now = view ? quib.view_mode == 3 : journal_durable();
        door_warn_config_line(now ? "not Yes or No; Yes is used" : "not Yes or No; No is used");
    } else if (view) {
        quib.view_mode = yes ? 3 : 1;
    } else {
        journal_set_durable(yes);
    }
}

// Logs how many votes this call cast.
void before_exit_handler() {
    char line[80];
    snprintf(line, sizeof line, "User has voted on %d question(s)", quib.voted_count);
    io->log_write(line);
}

// The share that holds the data files stopped answering: the caller is told,
// and the door ends (the kit writes the drop file back unless it is on that
// share too).
void quib_files_unreachable() {
    io_printf("\n\rThe voting booth's files cannot be reached; returning you to the BBS.\n\r");
    io->exit(1, false);
}

// The built-in main menu, shown when there is no QUIB display file.
static void show_builtin_menu() {
    io_printf("`bright red`                     Quib - Tessaline 6.00 example program\n\r");
    io_printf("`dark red`");
    io->repeat(io_line_char(), 79);
    io_printf("\n\r\n\r\n\r`dark green`");
    io_printf("                        [`bright green`V`dark green`] Vote on a question\n\r\n\r");
    io_printf("                        [`bright green`R`dark green`] View the results of question\n\r\n\r");
    io_printf("                        [`bright green`A`dark green`] Add a new question\n\r\n\r");
    io_printf("                        [`bright green`P`dark green`] Page system operator for chat\n\r\n\r");
    io_printf("                        [`bright green`E`dark green`] Exit door and return to the BBS\n\r\n\r");
    io_printf("                        [`bright green`H`dark green`] End call (hangup)\n\r\n\r\n\r");
    io_printf("`bright white`Press the key corresponding to the option of your choice. (%d mins)\n\r`dark green`",
              door_control.time_left);
}

// Shows the main menu and runs its entries until E or a confirmed H.
char quib_menu_loop() {
    char key = 0;
    while (key != 'E' && key != 'H') {
        io->clr_scr();
        key = io->hotkey_menu("QUIB", "VRADPEH", true);
        if (key == 0) {
            show_builtin_menu();
            key = io->get_answer("VRADPEH");
        }
        switch (key) {
        case 'V': vote_on_question(); break;
        case 'R': view_results(); break;
        case 'A': add_question(); break;
        case 'P': io->page(); break;
        case 'H':
            io_printf("\n\rAre you sure you wish to hangup? (Y/N) ");
            if (io->get_answer("YN") == 'N') key = 0;
            break;
        default: break;  // D, and E: nothing to do here
        }
    }
    return key;
}

// The door: kit set-up, voter record, main menu, exit.
int quib_main(int argc, char** argv) {
    str_copy(door_control.program_name, "Quib");
    str_copy(door_control.program_version, "Version 6.00");
    door_parse_cmd_line(argc, argv);
    door_use_standard_services();
    door_control.config_line_hook = config_line_handler;
    door_control.before_exit_hook = before_exit_handler;
    door_set_check_hook(quib_check);
    str_copy(door_control.log_file_name, "QUIB.LOG");
    door_init();
    // On a share, the change file's and the journal's calls are made where
    // the kit makes its own, and a share that stops answering ends the call.
    if (door_files_shared(nullptr)) remote_fs_install();
    door_set_unreachable_hook(quib_files_unreachable);

    if (!open_voter_record()) {
        io_printf("Unable to access user file. File may be locked or full.\n\r");
        wait_for_enter();
        io->exit(1, false);
        return 1;
    }
    if (quib_menu_loop() == 'H') {
        io->exit(0, true);
    } else {
        io_printf("Returning to BBS, please wait...\n\r");
        io->exit(0, false);
    }
    return 0;
}
