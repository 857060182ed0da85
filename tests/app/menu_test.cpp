// Entry and main menu: the built-in menu, every key, leaving, the hooks.
#include <unistd.h>

#include "app/datafile.h"
#include "app/journal.h"
#include "app/quib.h"
#include "kit/platform/host.h"
#include "kit/tessaline.h"
#include "tests/support/fake_app_io.h"

// Drives the program from its entry with scripted keys and checks what came out: the text sent,
// the way the door ended and the files left behind. Ending the door arrives as a thrown
// fake_io::Exit, which run() hands back as a value. Tests that need less than a whole run call the
// menu loop or a hook directly. State such as door_control and quib is global, so its settings go
// in before the call, and the expected menu takes its minutes from the same time_left the program
// showed.
class Menu : public AppTest {
protected:
    // Runs the whole program with the keys; returns how door_exit was called.
    fake_io::Exit run(const std::string& keys) {
        fake_io::type(keys);
        // Writable arrays, because argv holds plain char pointers; the closing nullptr keeps the
        // list shaped like the one main receives.
        char arg0[] = "quib";
        char arg1[] = "-L";
        char* argv[] = {arg0, arg1, nullptr};
        try {
            quib_main(2, argv);
        } catch (fake_io::Exit& e) {
            return e;
        } catch (fake_io::ScriptEnd&) {
            ADD_FAILURE() << "ran out of keys";
        }
        // Reached when the keys ran out or quib_main returned by itself. No test expects
        // errorlevel -1, so comparing it fails as well.
        return {-1, false};
    }
};

static std::string builtin_menu(char line, int minutes) {
    return "`bright red`                     Quib - Tessaline 6.00 example program\n\r"
           "`dark red`" + std::string(79, line) + "\n\r\n\r\n\r`dark green`"
           "                        [`bright green`V`dark green`] Vote on a question\n\r\n\r"
           "                        [`bright green`R`dark green`] View the results of question\n\r\n\r"
           "                        [`bright green`A`dark green`] Add a new question\n\r\n\r"
           "                        [`bright green`P`dark green`] Page system operator for chat\n\r\n\r"
           "                        [`bright green`E`dark green`] Exit door and return to the BBS\n\r\n\r"
           "                        [`bright green`H`dark green`] End call (hangup)\n\r\n\r\n\r"
           "`bright white`Press the key corresponding to the option of your choice. (" + std::to_string(minutes) +
           " mins)\n\r`dark green`";
}

TEST_F(Menu, ExitReturnsToTheBbs) {
    // The x matches no entry and must leave no trace: the output expected below holds the menu
    // once. The lower-case e shows that case does not matter.
    fake_io::Exit e = run("xe");
    EXPECT_EQ(e.errorlevel, 0);
    EXPECT_FALSE(e.hangup);
    EXPECT_STREQ(door_control.program_name, "Quib");
    EXPECT_STREQ(door_control.program_version, "Version 6.00");
    EXPECT_STREQ(door_control.log_file_name, "QUIB.LOG");
    EXPECT_EQ(door_control.config_line_hook, &config_line_handler);
    EXPECT_EQ(door_control.before_exit_hook, &before_exit_handler);
    EXPECT_EQ(fake_io::sent(), "<CLS>" + builtin_menu('\xC4', door_control.time_left) + "Returning to BBS, please wait...\n\r");
    // One whole voter record exists although no vote was cast, so the caller is entered when the
    // program starts.
    EXPECT_EQ(read_file("QUIB.USR").size(), VOTER_RECORD_SIZE);
}

TEST_F(Menu, PlainTerminalsGetADashedLine) {
    door_control.user_ansi = false;
    door_control.user_avatar = false;
    fake_io::type("E");
    EXPECT_EQ(quib_menu_loop(), 'E');
    // Offset 5 skips the "<CLS>" in front of the menu; the length limit ignores whatever follows
    // it.
    EXPECT_EQ(fake_io::sent().substr(5, builtin_menu('-', door_control.time_left).size()),
              builtin_menu('-', door_control.time_left));
}

TEST_F(Menu, HangUpAsksFirst) {
    // The first H asks and n declines, D is pressed at the menu, then the second H asks and y
    // confirms.
    fake_io::Exit e = run("HnDH" "y");
    EXPECT_EQ(e.errorlevel, 0);
    EXPECT_TRUE(e.hangup);
    std::string out = fake_io::sent();
    std::string menu = "<CLS>" + builtin_menu('\xC4', door_control.time_left);
    std::string ask = "\n\rAre you sure you wish to hangup? (Y/N) ";
    EXPECT_EQ(out, menu + ask + menu + menu + ask);  // N and D redraw; Y leaves without a word
}

TEST_F(Menu, EntriesReachTheirParts) {
    // P and E act on the key alone. R, V and A each take one Enter to get back to the menu, as
    // there are no questions and the new question is left empty.
    fake_io::Exit e = run("P" "R\r" "V\r" "A\r" "E");
    EXPECT_EQ(e.errorlevel, 0);
    EXPECT_EQ(fake_io::pages(), 1);
    std::string out = fake_io::sent();
    EXPECT_NE(out.find("There are no questions that you have voted on."), std::string::npos);
    EXPECT_NE(out.find("You have voted on all the questions."), std::string::npos);
    EXPECT_NE(out.find("Add A Question"), std::string::npos);
}

TEST_F(Menu, ADisplayFileMenuReplacesTheBuiltInOne) {
    fake_io::set_hotkey_result('E');
    // No keys are scripted, so the choice has to come from the hotkey result; waiting for a key
    // would fail the run.
    run("");
    EXPECT_EQ(fake_io::sent(), "<CLS>Returning to BBS, please wait...\n\r");
}

TEST_F(Menu, NoVoterRecordEndsWithErrorlevelOne) {
    // Holding the lock across the whole run makes the program's own open fail. Without the handle
    // check below, a failed open here would leave nothing to test.
    int holder = filelock_posix_ops.open_locked("QUIB.USR", true);
    ASSERT_GE(holder, 0);
    fake_io::Exit e = run("\r");
    EXPECT_EQ(e.errorlevel, 1);
    EXPECT_FALSE(e.hangup);
    EXPECT_EQ(fake_io::sent(),
              "Unable to access user file. File may be locked or full.\n\r`bright white`Press [ENTER] to continue.\n\r");
    filelock_posix_ops.close(holder);
}

TEST_F(Menu, ViewUnansweredSetsTheViewMode) {
    struct Case {
        const char* keyword;
        const char* value;
        int mode;
    } cases[] = {
        {"VIEWUNANSWERED", "Yes", 3}, {"VIEWUNANSWERED", "maybe", 3}, {"viewunanswered", "NO", 1},
        {"VIEWUNANSWERED", "yes", 3}, {"OTHERKEYWORD", "No", 3},      {"VIEWUNANSWEREDX", "No", 3},
    };
    // The cases share one view_mode, so their order matters: NO sets 1, the next yes sets it back
    // to 3, and the two foreign keywords with "No" must then leave the 3 standing.
    for (const Case& c : cases) {
        // Copies, since the handler takes writable text and the table holds literals.
        std::string k = c.keyword, v = c.value;
        config_line_handler(k.data(), v.data());
        EXPECT_EQ(quib.view_mode, c.mode) << c.keyword << " " << c.value;
    }
}

TEST_F(Menu, SyncVotesSetsTheJournalsDurability) {
    struct Case {
        const char* value;
        bool durable;
    } cases[] = {{"Yes", true}, {"perhaps", true}, {"no", false}, {"YES", true}};
    for (const Case& c : cases) {
        std::string k = "SYNCVOTES", v = c.value;
        config_line_handler(k.data(), v.data());
        EXPECT_EQ(journal_durable(), c.durable) << c.value;
    }
    EXPECT_EQ(quib.view_mode, 1);  // the other keyword is left alone
}

TEST_F(Menu, TheVoteCountIsLoggedAtExit) {
    quib.voted_count = 3;
    before_exit_handler();
    // Asserted rather than expected, because the next line indexes the first entry.
    ASSERT_EQ(fake_io::log_lines().size(), 1u);
    EXPECT_EQ(fake_io::log_lines()[0], "User has voted on 3 question(s)");
}
