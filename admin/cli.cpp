// Parsing quib-admin's arguments and its help texts.
#include "admin/cli.h"

#include <algorithm>
#include <cstring>

// One command's name, kind and help.
struct CommandRow {
    // Matched exactly, including case; abbreviations are not accepted.
    const char* name;
    // Links the row to the switch in admin_execute and to the option rules in takes.
    AdminCommandKind kind;
    // Printed whole, both for -h and after a usage error in this command, so it must end with a
    // newline.
    const char* help;
};

// Searched by name when parsing and by kind for help. ADMIN_HELP has no row on purpose of the
// lookup: admin_help then falls through to the tool's own text. A new command needs a row here,
// its options in takes and a case in admin_execute.
static const CommandRow kCommands[] = {
    {"list", ADMIN_LIST,
     "usage: quib-admin [-d DIR] list\n"
     "One line per question: number, total votes, answers, date, creator, text.\n"},  // list
    {"show", ADMIN_SHOW,
     "usage: quib-admin [-d DIR] show N\n"
     "Question N with each answer's votes, percentage and bar.\n"},  // show
    {"export", ADMIN_EXPORT,
     "usage: quib-admin [-d DIR] export --format json|csv|html [--title TEXT] [-o FILE]\n"
     "Every question with its answers, votes, creator and creation time, in UTF-8.\n"
     "Needs only read access to the data files.\n"
     "  --format F    json (one object), csv (a row per answer) or html (a page)\n"
     "  --title TEXT  the page's title and heading, and the JSON's \"title\"\n"
     "                (default \"Poll results\"); not for csv\n"
     "  -o FILE       write to FILE (replaced whole) instead of standard output\n"},  // export
    {"delete", ADMIN_DELETE,
     "usage: quib-admin [-d DIR] delete N [-y]\n"
     "Removes question N; later questions move up one number and every voter's\n"
     "marks move with them.\n"
     "  -y  do not ask for confirmation (needed without a terminal)\n"},  // delete
    {"edit", ADMIN_EDIT,
     "usage: quib-admin [-d DIR] edit N --text T\n"
     "       quib-admin [-d DIR] edit N --answer K T\n"
     "Changes question N's text (at most 70 characters) or the text of its\n"
     "answer K (at most 30), converted to code page 437.\n"},  // edit
    {"reset", ADMIN_RESET,
     "usage: quib-admin [-d DIR] reset N [-y]\n"
     "Sets question N's votes to 0 and lets every voter vote on it again.\n"
     "  -y  do not ask for confirmation (needed without a terminal)\n"},  // reset
    {"check", ADMIN_CHECK,
     "usage: quib-admin [-d DIR] check [--repair]\n"
     "Reports every record that breaks the files' rules, votes that differ from\n"
     "the voters' marks, a change a stopped run left unfinished and its temporary\n"
     "files. With --repair, finishes (or undoes) such a change, removes those\n"
     "files and fixes what needs no guessing (totals, a torn last record, texts\n"
     "without an end), and says what it did. Exit status 0 when clean, 1 when\n"
     "problems were found.\n"},  // check
    {"share-check", ADMIN_SHARE_CHECK,
     "usage: quib-admin [-d DIR] share-check [-n N]\n"
     "Tells whether DIR, shared by several machines, is safe for Quib. Run it on\n"
     "every machine at the same time (within a second or two): each run does N\n"
     "updates and appends under the door's lock on the scratch file QUIB.CHK in\n"
     "DIR, waits for the others, and reports whether any update was lost or\n"
     "overwritten. The scratch file is removed at the end. Exit status 0 when\n"
     "safe, 1 when not (or when no other run took part).\n"
     "  -n N  updates by this run (default 200)\n"},  // share-check
};

// Lists the commands a second time, apart from kCommands, so both must be kept in step by hand.
static const char kToolHelp[] =
    "usage: quib-admin [-d DIR] COMMAND [ARGS]\n"
    "Looks after the voting door's QUIB.QST and QUIB.USR in DIR (default: the\n"
    "current directory), safely while nodes are running.\n"
    "\n"
    "commands:\n"
    "  list                                  the questions, one a line\n"
    "  show N                                question N's results\n"
    "  export --format json|csv|html [-o F]  every question's results (--title T)\n"
    "  delete N [-y]                         remove question N\n"
    "  edit N --text T | --answer K T        change a text\n"
    "  reset N [-y]                          start question N's poll over\n"
    "  check [--repair]                      find (and fix) damaged records\n"
    "  share-check [-n N]                    is DIR, shared by machines, safe?\n"
    "\n"
    "`quib-admin COMMAND -h` describes one command. Exit status: 0 done,\n"
    "1 problems found, not safe or not confirmed, 2 usage or access errors.\n";

// The command of a name, or nullptr.
static const CommandRow* find_command(const std::string& name) {
    // The rows are static, so the returned pointer stays valid for the whole run.
    for (const CommandRow& row : kCommands)
        if (name == row.name) return &row;
    return nullptr;
}

// The help text of a command.
std::string admin_help(AdminCommandKind kind) {
    for (const CommandRow& row : kCommands)
        if (row.kind == kind) return row.help;
    return kToolHelp;
}

// A positive decimal number with nothing after it; false otherwise.
static bool parse_number(const std::string& s, int* value) {
    // Six digits at most keeps the value at or below 999999, so the arithmetic below cannot
    // overflow an int. Leading zeros count towards the six.
    if (s.empty() || s.size() > 6) return false;
    int n = 0;
    for (char c : s) {
        // Signs and spaces are refused too, so "+3" and " 3" are not numbers.
        if (c < '0' || c > '9') return false;
        n = n * 10 + (c - '0');
    }
    // Refusing 0 lets AdminCommand use 0 for "not given" in number, answer and updates. On failure
    // *value is left untouched.
    if (n < 1) return false;
    *value = n;
    return true;
}

// True when the text is well-formed UTF-8 without control characters, and
// not empty.
static bool plain_utf8(const std::string& s) {
    // An empty text is refused here, which is what rejects --title "".
    if (s.empty()) return false;
    for (size_t i = 0; i < s.size();) {
        auto c = static_cast<unsigned char>(s[i]);
        // The lead byte's high bits give the sequence length: 0xC3 masked with 0xE0 is 0xC0, so 2
        // bytes. A continuation byte such as 0x80 in lead position matches no pattern and gives 0.
        size_t length = c < 0x80 ? 1 : (c & 0xE0) == 0xC0 ? 2 : (c & 0xF0) == 0xE0 ? 3 : (c & 0xF8) == 0xF0 ? 4 : 0;
        // The length must be tested against the end of the text before the loop below reads the
        // following bytes. 0xC0 and 0xC1 could only start overlong forms, and bytes above 0xF4
        // would lie past U+10FFFF.
        if (length == 0 || i + length > s.size() || c < 0x20 || c == 0x7F || c == 0xC0 || c == 0xC1 || c > 0xF4)
            return false;
        // Every byte after the lead must have the form 10xxxxxx.
        for (size_t k = 1; k < length; ++k)
            if ((static_cast<unsigned char>(s[i + k]) & 0xC0) != 0x80) return false;
        i += length;
    }
    return true;
}

// Sets the error and fails.
static bool usage(std::string* error, const std::string& text) {
    *error = text;
    // Returning false lets callers report and fail in one return statement.
    return false;
}

// Which options each command takes.
static bool takes(AdminCommandKind kind, const std::string& option) {
    // Options are judged by the spelling collected in admin_parse. -d and -h are never collected,
    // as every command accepts them.
    if (option == "-y") return kind == ADMIN_DELETE || kind == ADMIN_RESET;
    if (option == "--repair") return kind == ADMIN_CHECK;
    if (option == "--format" || option == "-o" || option == "--title") return kind == ADMIN_EXPORT;
    if (option == "--text" || option == "--answer") return kind == ADMIN_EDIT;
    if (option == "-n") return kind == ADMIN_SHARE_CHECK;
    return false;
}

// The arguments, in any order around the command's own numbers.
bool admin_parse(const std::vector<std::string>& args, AdminCommand* c, std::string* error) {
    *c = AdminCommand{};
    // The first entry becomes the command and the second, for some commands, the question number.
    std::vector<std::string> positional;
    // Options may come before the command, so they are only noted here and checked against takes
    // once the command is known.
    std::vector<std::string> options;
    for (size_t i = 0; i < args.size(); ++i) {
        const std::string& a = args[i];
        // Takes the next argument as it is, even one starting with a dash: --text -y sets the text
        // to "-y". It moves i forward, so the loop does not see the value again.
        auto value = [&](std::string* into) {
            if (i + 1 >= args.size()) return usage(error, "option " + a + " needs a value");
            *into = args[++i];
            return true;
        };
        if (a == "-h" || a == "--help") {
            // Parsing goes on, since the command to explain may follow; a malformed option is
            // still an error.
            c->help = true;
        } else if (a == "-d") {
            if (!value(&c->dir)) return false;
            // An empty dir already stands for the current directory when no -d is given, so an
            // explicit empty one is refused and not silently taken as that.
            if (c->dir.empty()) return usage(error, "-d needs a directory");
        } else if (a == "-y" || a == "--repair") {
            options.push_back(a);
            if (a == "-y") c->yes = true;
            else c->repair = true;
        } else if (a == "--format" || a == "-o" || a == "--text" || a == "--title") {
            // Noted even for an empty value, which the stored string alone could not tell from an
            // absent option. When an option is repeated, the last value wins.
            options.push_back(a);
            std::string v;
            if (!value(&v)) return false;
            if (a == "--format") c->format = v;
            else if (a == "-o") c->output = v;
            else if (a == "--title") c->title = v;
            else {
                // A flag of its own, so that --text "" still counts as given.
                c->edit_text = true;
                c->text = v;
            }
        } else if (a == "-n") {
            options.push_back(a);
            std::string v;
            if (!value(&v)) return false;
            // parse_number admits up to 999999, hence the second test. It runs only after a
            // successful parse, when updates holds the new value.
            if (!parse_number(v, &c->updates) || c->updates > 100000)
                return usage(error, "-n needs a number of updates from 1 to 100000, not \"" + v + "\"");
        } else if (a == "--answer") {
            options.push_back(a);
            // Two arguments must follow: in --answer 2 Yes, "2" is at i + 1 and "Yes" at i + 2.
            if (i + 2 >= args.size()) return usage(error, "--answer needs an answer number and a text");
            if (!parse_number(args[i + 1], &c->answer))
                return usage(error, "answer number \"" + args[i + 1] + "\" is not a number from 1");
            // Shares the text field with --text; the edit check at the end refuses a command line
            // that gives both.
            c->text = args[i + 2];
            // Skips the number and the text; the loop's own step then moves past the second of
            // them.
            i += 2;
        } else if (a.size() > 1 && a[0] == '-' && !(a[1] >= '0' && a[1] <= '9')) {
            return usage(error, "unknown option " + a);
        } else {
            // A dash followed by a digit also lands here, so "show -5" is told that "-5" is not a
            // question number, not that it is an unknown option. A lone "-" is positional as well.
            positional.push_back(a);
        }
    }
    if (positional.empty()) {
        // A bare -h succeeds with kind still ADMIN_HELP, which selects the tool's help.
        if (c->help) return true;
        return usage(error, "no command given");
    }
    // Stored before the lookup and the checks below, so that admin_run can add this command's
    // usage to their messages.
    c->name = positional[0];
    const CommandRow* row = find_command(c->name);
    if (!row) return usage(error, "unknown command \"" + c->name + "\"");
    c->kind = row->kind;
    // Help leaves before the option and number checks, so "delete -h" works without a question
    // number.
    if (c->help) return true;
    for (const std::string& o : options)
        if (!takes(c->kind, o)) return usage(error, c->name + " takes no option " + o);

    bool numbered = c->kind == ADMIN_SHOW || c->kind == ADMIN_DELETE || c->kind == ADMIN_EDIT ||
                    c->kind == ADMIN_RESET;
    // Counts the command itself: "list" is 1 and "show 3" is 2.
    size_t wanted = numbered ? 2 : 1;
    // Must come before positional[1] is read further down.
    if (numbered && positional.size() < 2) return usage(error, c->name + " needs a question number");
    // Names the first surplus argument: for "show 3 4" that is positional[2], "4".
    if (positional.size() > wanted) return usage(error, "unexpected argument \"" + positional[wanted] + "\"");
    // Only the form is checked here; whether the question exists is known once the file has been
    // read.
    if (numbered && !parse_number(positional[1], &c->number))
        return usage(error, "question number \"" + positional[1] + "\" is not a number from 1");
    if (c->kind == ADMIN_EXPORT) {
        if (c->format.empty()) return usage(error, "export needs --format json, csv or html");
        if (c->format != "json" && c->format != "csv" && c->format != "html")
            return usage(error, "unknown format \"" + c->format + "\" (json, csv or html)");
        // Asks the option list and not c->title, because an empty title must be refused when given
        // but means the default when absent.
        bool titled = std::find(options.begin(), options.end(), "--title") != options.end();
        if (titled && c->format == "csv") return usage(error, "--title is for the html and json formats");
        if (titled && !plain_utf8(c->title))
            return usage(error, "the title must be UTF-8 text without control characters");
    }
    if (c->kind == ADMIN_EDIT) {
        // A successful --answer never leaves 0, so no separate flag is needed.
        bool answer = c->answer != 0;
        // Equal values mean neither or both were given; exactly one of the two must be.
        if (c->edit_text == answer) return usage(error, "edit needs either --text T or --answer K T");
    }
    return true;
}

// Parses, then runs or explains.
int admin_run(const std::vector<std::string>& args, bool utf8, std::string* out, std::string* err) {
    AdminCommand command;
    std::string error;
    if (!admin_parse(args, &command, &error)) {
        *err += "quib-admin: " + error + "\n";
        // The name is still empty when parsing failed among the options or no command was given.
        // No row matches then, nor for an unknown command, and the general hint is printed.
        const CommandRow* row = find_command(command.name);
        *err += row ? row->help : "Try `quib-admin -h`.\n";
        return ADMIN_EXIT_USAGE;
    }
    // Help is answered without touching the data files.
    if (command.help || command.kind == ADMIN_HELP) {
        *out += admin_help(command.kind);
        return ADMIN_EXIT_OK;
    }
    // Reached only with a fully checked command line, so the commands can rely on the rules of
    // admin_parse, such as a known export format and a number of at least 1.
    return admin_execute(command, utf8, out, err);
}
