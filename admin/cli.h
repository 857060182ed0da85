// quib-admin's command line: `quib-admin [-d DIR] COMMAND [ARGS]`, the -d
// option also allowed after the command, -h for the whole tool or for one
// command.
//
// Exit statuses: 0 done (check: no problems; share-check: safe), 1 check
// found problems, share-check found the directory not safe, or a
// confirmation was declined, 2 usage or access errors.
#pragma once

#include <string>
#include <vector>

enum AdminCommandKind : int {
    ADMIN_HELP, ADMIN_LIST, ADMIN_SHOW, ADMIN_EXPORT, ADMIN_DELETE, ADMIN_EDIT, ADMIN_RESET, ADMIN_CHECK,
    ADMIN_SHARE_CHECK,
};

// One parsed command line.
struct AdminCommand {
    AdminCommandKind kind{ADMIN_HELP};
    std::string name;          // the command as typed ("" for none)
    bool help{false};          // -h: show the command's help
    std::string dir;           // -d DIR
    int number{0};             // N, as callers see it (from 1)
    bool yes{false};           // -y
    bool repair{false};        // --repair
    std::string format;        // --format
    std::string output;        // -o FILE
    std::string title;         // --title TEXT ("" for the default)
    bool edit_text{false};     // --text T
    int answer{0};             // --answer K (from 1)
    std::string text;          // T
    int updates{0};            // share-check -n N (0: the default)
};

enum AdminExit : int { ADMIN_EXIT_OK = 0, ADMIN_EXIT_PROBLEMS = 1, ADMIN_EXIT_USAGE = 2 };

// Parses the arguments after the program name; false with a message when
// they are not a valid command line.
bool admin_parse(const std::vector<std::string>& args, AdminCommand* command, std::string* error);
// The help text of a command (the tool's for ADMIN_HELP).
std::string admin_help(AdminCommandKind kind);
// Runs a command line: output and messages go to *out and *err; `utf8` is
// the terminal's character set. Returns the exit status.
int admin_run(const std::vector<std::string>& args, bool utf8, std::string* out, std::string* err);
// Runs one parsed command (admin/commands.cpp).
int admin_execute(const AdminCommand& command, bool utf8, std::string* out, std::string* err);
