// The change file: what is refused, how each state a stopped run can leave
// is settled (and settled the same way again), and the door settling it
// before it uses either data file.
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <filesystem>

#include "app/datafile.h"
#include "app/intent.h"
#include "app/quib.h"
#include "app/vote.h"
#include "kit/tessaline.h"
#include "kit/platform/host.h"
#include "tests/support/fake_app_io.h"
#include "tests/support/stopped_runs.h"

namespace {

// Both names have the form a temporary file must have: the data file's name, ".tmp-" and six
// letters or digits. A name of another form would make the change file itself be refused.
const char kTempQ[] = "QUIB.QST.tmp-aB3xY9";
const char kTempU[] = "QUIB.USR.tmp-Zz0000";

// Questions 1..n, question k with k votes for "Yes".
std::string questions(const std::vector<int>& numbers) {
    // The records are joined with nothing between them, so a record's place in the bytes is its
    // index. Each number also shifts the creation time, so two questions differ in more than their
    // text and votes.
    std::string out;
    for (int n : numbers) {
        QuestionRecord r = make_question("Question " + std::to_string(n), {"Yes", "No"}, {n, 0});
        r.created += n;
        out += encode_question(r);
    }
    return out;
}

// A directory is listed in no fixed order, so the names are sorted to let two listings be compared
// directly. The order is by byte: "QUIB.QST" comes before "QUIB.QST.tmp-aB3xY9", and that before
// "QUIB.USR".
std::vector<std::string> names_in(const std::string& dir) {
    std::vector<std::string> names;
    for (const auto& e : std::filesystem::directory_iterator(dir)) names.push_back(e.path().filename());
    std::sort(names.begin(), names.end());
    return names;
}

// A delete of question 2 of three, with Ada's marks on 1 and 3 moving up.
class Pending : public AppTest {
public:
    // Question numbers here count from 1, but the marks below and the indexes given to the door's
    // calls count from 0. Question 3 is index 2 before the delete and index 1 after it, which is
    // why Ada's marks go from {0, 2} to {0, 1}.
    const std::string old_q = questions({1, 2, 3}), new_q = questions({1, 3});
    const std::string old_u = voter_bytes("Ada Lovelace", {0, 2}), new_u = voter_bytes("Ada Lovelace", {0, 1});

    void SetUp() override {
        AppTest::SetUp();
        prepare();
    }
    // The files as the delete left them once its change file was in place.
    void prepare() {
        // Clears whatever an earlier case left, such as "planted", "second name" or a journal, so
        // tests can call this once for each case. The listing is complete before the first unlink,
        // so the directory is not changed while it is being read. The bare names work only while
        // the data directory is the current one.
        for (const std::string& name : names_in(dir_)) unlink(name.c_str());
        write_file(QUESTION_FILE, old_q);
        write_file(VOTER_FILE, old_u);
        write_file(kTempQ, new_q);
        write_file(kTempU, new_u);
        // The entries stand in the order of the renames, question file first. Each is made from
        // the whole new contents, so a temporary file that was cut short can be told from a
        // finished one.
        write_change({intent_entry(QUESTION_FILE, kTempQ, new_q), intent_entry(VOTER_FILE, kTempU, new_u)});
    }
    // The words "delete 2" come back in the door's log line, so a test that checks that line
    // depends on them.
    void write_change(const std::vector<IntentFile>& files) {
        write_file(INTENT_FILE, intent_encode(Intent{"delete 2", files}));
    }
    // The question file renamed in, as a run stopped after its first rename leaves it.
    void question_file_renamed() { ASSERT_EQ(rename(kTempQ, QUESTION_FILE), 0); }
    // Compares contents only. Leftover temporary or change files go unnoticed here, so tests that
    // care also compare the directory's names.
    void expect_old() {
        EXPECT_EQ(read_file(QUESTION_FILE), old_q);
        EXPECT_EQ(read_file(VOTER_FILE), old_u);
    }
    void expect_new() {
        EXPECT_EQ(read_file(QUESTION_FILE), new_q);
        EXPECT_EQ(read_file(VOTER_FILE), new_u);
    }
};

TEST(IntentText, OnlyAChangeFileOfOurOwnIsRead) {
    // The second hash is small to show the padding: 42 is 2a in hex and is written as sixteen
    // digits, 000000000000002a. The size is written in plain decimal.
    Intent intent{"delete 2", {IntentFile{"QUIB.QST", "QUIB.QST.tmp-aB3xY9", 1328, 0x0123456789abcdefull},
                               IntentFile{"QUIB.USR", "QUIB.USR.tmp-000000", 236, 42}}};
    std::string good = intent_encode(intent);
    EXPECT_EQ(good,
              "QUIB.CHG 1\nwhat delete 2\n"
              "file QUIB.QST QUIB.QST.tmp-aB3xY9 1328 0123456789abcdef\n"
              "file QUIB.USR QUIB.USR.tmp-000000 236 000000000000002a\nend\n");
    Intent read;
    ASSERT_TRUE(intent_decode(good, &read));
    // Encoding what was read and comparing the text covers every field that is written, without a
    // comparison for each.
    EXPECT_EQ(intent_encode(read), good);

    // A valid opening and a valid size and hash, shared by the cases so that the refusal comes
    // from what is put between or after them. The hash piece ends its line, so "end" or another
    // "file" line can follow directly.
    const std::string head = "QUIB.CHG 1\nwhat x\n";
    const std::string hash = " 1 0000000000000000\n";
    struct Case {
        const char* name;
        std::string text;
    } refused[] = {
        {"cut short", good.substr(0, good.size() - 4)},
        {"no end line", head + "file QUIB.QST QUIB.QST.tmp-aaaaaa" + hash},
        {"no file", head + "end\n"},
        {"other header", "QUIB.CHG 2\nwhat x\nfile QUIB.QST QUIB.QST.tmp-aaaaaa" + hash + "end\n"},
        {"a target outside the directory", head + "file ../QUIB.QST ../QUIB.QST.tmp-aaaaaa" + hash + "end\n"},
        {"an absolute target", head + "file /etc/passwd /etc/passwd.tmp-aaaaaa" + hash + "end\n"},
        {"a file that is not a data file", head + "file door.cfg door.cfg.tmp-aaaaaa" + hash + "end\n"},
        {"a temporary file elsewhere", head + "file QUIB.QST /tmp/QUIB.QST.tmp-aaaaaa" + hash + "end\n"},
        {"another file's temporary", head + "file QUIB.QST QUIB.USR.tmp-aaaaaa" + hash + "end\n"},
        {"the data file itself as the new version", head + "file QUIB.QST QUIB.USR" + hash + "end\n"},
        {"a temporary name with a slash", head + "file QUIB.QST QUIB.QST.tmp-aa/aaa" + hash + "end\n"},
        {"one target twice",
         head + "file QUIB.QST QUIB.QST.tmp-aaaaaa" + hash + "file QUIB.QST QUIB.QST.tmp-bbbbbb" + hash + "end\n"},
        {"three files", head + "file QUIB.QST QUIB.QST.tmp-aaaaaa" + hash + "file QUIB.USR QUIB.USR.tmp-bbbbbb" +
                            hash + "file QUIB.QST QUIB.QST.tmp-cccccc" + hash + "end\n"},
        {"a hash in capitals", head + "file QUIB.QST QUIB.QST.tmp-aaaaaa 1 00000000000000AB\nend\n"},
        {"a size that is no number", head + "file QUIB.QST QUIB.QST.tmp-aaaaaa -1 0000000000000000\nend\n"},
        {"a control character in the words", "QUIB.CHG 1\nwhat a\tb\nfile QUIB.QST QUIB.QST.tmp-aaaaaa" + hash +
                                                 "end\n"},
        {"a carriage return", "QUIB.CHG 1\r\nwhat x\nfile QUIB.QST QUIB.QST.tmp-aaaaaa" + hash + "end\n"},
    };
    // Only the return value is checked; what a refused text leaves in the result is not settled
    // here.
    for (const Case& c : refused) EXPECT_FALSE(intent_decode(c.text, &read)) << c.name;
}

TEST(IntentText, TemporaryNamesAreOnlyOurOwn) {
    for (const char* name : {"QUIB.QST.tmp-aB3xY9", "QUIB.USR.tmp-000000", "QUIB.CHG.tmp-zzzzzz"})
        EXPECT_TRUE(intent_is_temp_name(name)) << name;
    // Near misses: no suffix, another suffix, five and seven characters instead of six, a dot
    // among the six, the name in small letters, a file that is not one of ours, and the six
    // characters without "tmp-".
    for (const char* name : {"QUIB.QST", "QUIB.QST.backup", "QUIB.QST.tmp-abcde", "QUIB.QST.tmp-abcdefg",
                             "QUIB.QST.tmp-abc.de", "quib.qst.tmp-abcdef", "door.cfg.tmp-abcdef", "QUIB.QST.aB3xY9"})
        EXPECT_FALSE(intent_is_temp_name(name)) << name;
}

// Every state a run stopped at some step can leave (and some only damage
// can), settled; and settled again with the same end.
TEST_F(Pending, EachStateIsFinishedOrUndoneOrLeftAlone) {
    // NEW and OLD say which contents both data files must end with, the change file and temporary
    // files being gone. AS_LEFT means that neither names nor contents may change and that settling
    // again gives the same outcome.
    enum End { NEW, OLD, AS_LEFT };
    struct Case {
        const char* name;
        // A plain function pointer, so the lambdas can capture nothing and get the fixture as an
        // argument instead.
        void (*leave)(Pending*);
        IntentOutcome outcome;
        End end;
    } cases[] = {
        {"both new versions waiting", [](Pending*) {}, INTENT_FINISH, NEW},
        {"questions renamed in", [](Pending* t) { t->question_file_renamed(); }, INTENT_FINISH, NEW},
        {"both renamed in, the change file left",
         [](Pending* t) {
             // Both data files already hold the new contents and only the change file is left to
             // remove. The missing temporary files must not be taken for lost ones, which would
             // lead to an undo.
             t->question_file_renamed();
             ASSERT_EQ(rename(kTempU, VOTER_FILE), 0);
         },
         INTENT_FINISH, NEW},
        {"a new version missing, none renamed in", [](Pending*) { ASSERT_EQ(unlink(kTempQ), 0); }, INTENT_UNDO, OLD},
        {"a new version cut short, none renamed in",
         [](Pending* t) { write_file(kTempU, t->new_u.substr(0, 100)); }, INTENT_UNDO, OLD},
        {"undo stopped after removing one",
         [](Pending*) {
             // With both new versions gone and neither renamed in, the old data files are still
             // whole, so undoing comes down to removing the change file.
             ASSERT_EQ(unlink(kTempQ), 0);
             ASSERT_EQ(unlink(kTempU), 0);
         },
         INTENT_UNDO, OLD},
        {"questions renamed in, the voters' new version lost",
         [](Pending* t) {
             // The rename replaced the old question file, so there is no way back, and without the
             // voters' new version there is no way forward. The change file has to stay as the
             // sign that the two files do not match.
             t->question_file_renamed();
             ASSERT_EQ(unlink(kTempU), 0);
         },
         INTENT_STUCK, AS_LEFT},
        {"questions renamed in, the voters' new version a link",
         [](Pending* t) {
             // The link leads to exactly the right bytes and is still not accepted as the new
             // version, so the state is the same as if it were lost.
             t->question_file_renamed();
             write_file("elsewhere", t->new_u);
             ASSERT_EQ(unlink(kTempU), 0);
             ASSERT_EQ(symlink("elsewhere", kTempU), 0);
         },
         INTENT_STUCK, AS_LEFT},
        {"a change file that is a link",
         [](Pending*) {
             ASSERT_EQ(rename(INTENT_FILE, "planted"), 0);
             ASSERT_EQ(symlink("planted", INTENT_FILE), 0);
         },
         INTENT_SET_ASIDE, AS_LEFT},
        {"a change file with a second name",
         [](Pending*) { ASSERT_EQ(link(INTENT_FILE, "second name"), 0); }, INTENT_SET_ASIDE, AS_LEFT},
        {"a change file cut short",
         [](Pending*) { write_file(INTENT_FILE, read_file(INTENT_FILE).substr(0, 40)); }, INTENT_REFUSED, AS_LEFT},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        prepare();
        // A failed ASSERT inside one of these lambdas returns from the lambda only; the loop goes
        // on, and the trace tells which case it was.
        c.leave(this);
        // Taken after the case has made its state and before anything looks at it, since this is
        // what AS_LEFT is compared with.
        std::vector<std::string> left = names_in(dir_);
        std::string left_q = read_file(QUESTION_FILE), left_u = read_file(VOTER_FILE);
        // Planning only looks: settling straight after it must still find the same work to do.
        EXPECT_EQ(intent_plan("").outcome, c.outcome);
        EXPECT_EQ(intent_settle(""), c.outcome);
        if (c.end == AS_LEFT) {
            EXPECT_EQ(names_in(dir_), left);
            EXPECT_EQ(read_file(QUESTION_FILE), left_q);
            EXPECT_EQ(read_file(VOTER_FILE), left_u);
            EXPECT_EQ(intent_settle(""), c.outcome);
        } else {
            if (c.end == NEW) expect_new();
            else expect_old();
            // No change file and no temporary file remains, whichever way it ended, which is why
            // settling again finds nothing.
            EXPECT_EQ(names_in(dir_), (std::vector<std::string>{"QUIB.QST", "QUIB.USR"}));
            EXPECT_EQ(intent_settle(""), INTENT_NONE);
        }
    }
}

TEST_F(Pending, StaleTemporaryFilesAreOursNotNamedByTheChangeFile) {
    write_file("QUIB.QST.tmp-111111", "left by a stopped edit");
    write_file("QUIB.CHG.tmp-222222", "a change file never renamed in");
    write_file("QUIB.QST.backup", "the sysop's own copy");
    // The fixture's own two temporary files are missing from the list because the change file
    // still names them, and the backup because its name is not a temporary one. The list comes in
    // name order, not in the order the files were made.
    EXPECT_EQ(intent_stale(""), (std::vector<std::string>{"QUIB.CHG.tmp-222222", "QUIB.QST.tmp-111111"}));
}

// The door settles before it uses either file, whichever it opens first.
TEST_F(Pending, TheDoorFinishesTheChangeBeforeItReadsAFile) {
    question_file_renamed();
    ASSERT_TRUE(open_voter_record());  // the voter file alone
    // Index 1 was question 2 before the delete, where Ada had no mark. A 1 here shows that her
    // record was read after the change was finished, not before.
    EXPECT_EQ(quib.voter.voted[1], 1);  // the mark moved with question 3
    EXPECT_EQ(quib.voter.voted[2], 0);
    expect_new();
    EXPECT_EQ(names_in(dir_), (std::vector<std::string>{"QUIB.QST", "QUIB.USR"}));
    ASSERT_EQ(fake_io::log_lines().size(), 1u);
    EXPECT_EQ(fake_io::log_lines()[0], "the change \"delete 2\" left unfinished in QUIB.CHG was finished");
}

TEST_F(Pending, AVoteTakesBothFilesAsTheChangeLeftThem) {
    ASSERT_EQ(unlink(kTempU), 0);  // stopped before its voter file was whole: undone
    // Her record is put in place directly instead of through open_voter_record(), which would
    // settle the change itself. That leaves it pending, so the vote has to be the one to settle
    // it.
    record_voter_decode(reinterpret_cast<const uint8_t*>(old_u.data()), &quib.voter);
    quib.voter_number = 0;
    QuestionRecord fresh;
    EXPECT_EQ(vote_count(1, 0, "", &fresh, nullptr), VOTE_COUNTED);  // question 2 is still there
    // Question 2 had 2 votes and gets one more. Had the delete been finished instead, index 1
    // would be question 3 and the total 4.
    EXPECT_EQ(decode_question(read_file(QUESTION_FILE), 1).total_votes, 3);
    EXPECT_EQ(read_file(VOTER_FILE), voter_bytes("Ada Lovelace", {0, 1, 2}));
    // The undo removed the question file's temporary too, and the journal is the vote's own.
    EXPECT_EQ(names_in(dir_), (std::vector<std::string>{"QUIB.JNL", "QUIB.QST", "QUIB.USR"}));
}

// A change file the door may not act on (not of quib-admin's, a link, one
// with a second name) is left where it is and stops no vote: the files are
// used as they are.
TEST_F(Pending, AChangeFileTheDoorMayNotActOnStopsNoVote) {
    struct Case {
        const char* name;
        void (*plant)();
    } cases[] = {
        {"a text not of quib-admin's", [] { write_file(INTENT_FILE, "the sysop's notes\n"); }},
        {"a link",
         [] {
             ASSERT_EQ(rename(INTENT_FILE, "planted"), 0);
             ASSERT_EQ(symlink("planted", INTENT_FILE), 0);
         }},
        {"a second name", [] { ASSERT_EQ(link(INTENT_FILE, "second name"), 0); }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        prepare();
        c.plant();
        const std::vector<std::string> left = names_in(dir_);
        // Starts each round from Ada's old marks, not from what the round before left in memory,
        // where question 2 has already been voted on.
        record_voter_decode(reinterpret_cast<const uint8_t*>(old_u.data()), &quib.voter);
        quib.voter_number = 0;
        QuestionRecord fresh;
        EXPECT_EQ(vote_count(1, 0, "", &fresh, nullptr), VOTE_COUNTED);
        EXPECT_EQ(decode_question(read_file(QUESTION_FILE), 1).total_votes, 3);
        EXPECT_EQ(read_file(VOTER_FILE), voter_bytes("Ada Lovelace", {0, 1, 2}));
        // Only the vote's own journal may be new beside what was planted.
        std::vector<std::string> now = names_in(dir_);
        std::erase(now, std::string("QUIB.JNL"));
        std::vector<std::string> before = left;
        std::erase(before, std::string("QUIB.JNL"));
        // The two temporary files are among these names as well: a change file that is not acted
        // on must not cost the new versions it may name.
        EXPECT_EQ(now, before);
    }
}

TEST_F(Pending, FilesThatCannotBeMadeWholeAreNotUsed) {
    question_file_renamed();
    ASSERT_EQ(unlink(kTempU), 0);
    // Queued before the call, to answer the pause that follows the error message.
    fake_io::type("\r");
    QuestionRecord r;
    // The question file is whole and could be read by itself. It is refused because it no longer
    // belongs with the voter file, whose marks still follow the old numbering.
    EXPECT_FALSE(read_question(0, &r));
    EXPECT_EQ(fake_io::take(), "Unable to access the question file.\n\r`bright white`Press [ENTER] to continue.\n\r");
    EXPECT_FALSE(open_voter_record());
    EXPECT_EQ(read_file(VOTER_FILE), old_u);
    ASSERT_FALSE(fake_io::log_lines().empty());
    EXPECT_NE(fake_io::log_lines()[0].find("can be neither finished nor undone"), std::string::npos);
}

TEST_F(Pending, AChangeFileThatIsALinkIsIgnored) {
    ASSERT_EQ(rename(INTENT_FILE, "planted"), 0);
    ASSERT_EQ(symlink("planted", INTENT_FILE), 0);
    QuestionRecord r;
    ASSERT_TRUE(read_question(1, &r));
    EXPECT_STREQ(r.question, "Question 2");
    expect_old();
    // Uses lstat because stat would follow the link and report the regular file behind it.
    struct stat st {};
    EXPECT_EQ(lstat(INTENT_FILE, &st), 0);
    EXPECT_TRUE(S_ISLNK(st.st_mode));
}

// Files of another user's in the data directory (one others may write to)
// are set aside: never renamed in or removed, named with their owner; a
// temporary file set aside counts as not there.
TEST_F(Pending, AnotherUsersFilesAreSetAsideNeverActedOn) {
    if (geteuid() != 0) GTEST_SKIP() << "another user's files need root to make";
    const uid_t other = 65534;
    // Passed to the cases as an argument, since their lambdas capture nothing. User 65534 only has
    // to differ from root, who owns everything else here.
    auto theirs = [other](const char* name) { ASSERT_EQ(chown(name, other, other), 0); };
    enum End { NEW, OLD, AS_LEFT };
    struct Case {
        const char* name;
        void (*leave)(Pending*, decltype(theirs)&);
        IntentOutcome outcome;
        End end;
        std::vector<std::string> set_aside;  // names, in the order found
        std::vector<std::string> left;       // every name once settled
    } cases[] = {
        {"the change file and both new versions theirs",
         [](Pending*, decltype(theirs)& t) {
             // All three files are the other user's, but only the change file is reported: once it
             // is set aside, the files it names are not looked into.
             t(INTENT_FILE);
             t(kTempQ);
             t(kTempU);
         },
         INTENT_SET_ASIDE, AS_LEFT, {"QUIB.CHG"}, {}},
        {"a change file of theirs naming files that are not there",
         [](Pending*, decltype(theirs)& t) {
             ASSERT_EQ(unlink(kTempQ), 0);
             ASSERT_EQ(unlink(kTempU), 0);
             t(INTENT_FILE);
         },
         INTENT_SET_ASIDE, AS_LEFT, {"QUIB.CHG"}, {}},
        {"ours, the questions renamed in and their new version planted again",
         [](Pending* p, decltype(theirs)& t) {
             // The question file already holds its new contents, so the planted copy is not
             // needed. The change is finished with the voter file alone and the copy stays where
             // it is.
             p->question_file_renamed();
             write_file(kTempQ, p->new_q);
             t(kTempQ);
         },
         INTENT_FINISH, NEW, {kTempQ}, {"QUIB.QST", kTempQ, "QUIB.USR"}},
        {"ours, a new version theirs: undone around it",
         [](Pending*, decltype(theirs)& t) { t(kTempU); }, INTENT_UNDO, OLD, {kTempU},
         {"QUIB.QST", "QUIB.USR", kTempU}},
    };
    for (Case& c : cases) {
        SCOPED_TRACE(c.name);
        prepare();
        c.leave(this, theirs);
        std::vector<std::string> before = names_in(dir_);
        IntentPlan plan;
        // The second argument receives the plan that was acted on, which is where the files set
        // aside are found.
        EXPECT_EQ(intent_settle("", &plan), c.outcome);
        std::vector<std::string> aside;
        for (const IntentSetAside& f : plan.set_aside) {
            aside.push_back(f.path.substr(f.path.rfind('/') + 1));
            EXPECT_EQ(f.path, dir_ + "/" + aside.back());  // by its full path
            EXPECT_NE(f.why.find("owned by user 65534"), std::string::npos) << f.why;
            EXPECT_NE(f.why.find("not by user 0 (root), the data files' owner"), std::string::npos) << f.why;
        }
        EXPECT_EQ(aside, c.set_aside);
        if (c.end == AS_LEFT) {
            EXPECT_EQ(names_in(dir_), before);
            expect_old();
        } else {
            // In the undone case our own temporary question file is removed while the other user's
            // voter file stays. It counts as missing, and as nothing was renamed in yet, the old
            // files can stand.
            EXPECT_EQ(names_in(dir_), c.left);
            if (c.end == NEW) expect_new();
            else expect_old();
        }
        // A rename keeps the file's owner, so a planted version renamed in would show here as user
        // 65534 even if its bytes were right.
        struct stat st {};
        ASSERT_EQ(stat(QUESTION_FILE, &st), 0);
        EXPECT_EQ(st.st_uid, 0u);  // never one of theirs renamed in
    }
}

// A door meeting another user's change file serves from the files as they
// are and says so in the log once a run, by full path.
TEST_F(Pending, TheDoorUsesTheFilesAsTheyAreBesideAnotherUsersChangeFile) {
    if (geteuid() != 0) GTEST_SKIP() << "another user's files need root to make";
    ASSERT_EQ(chown(INTENT_FILE, 65534, 65534), 0);
    QuestionRecord r;
    ASSERT_TRUE(read_question(1, &r));
    EXPECT_STREQ(r.question, "Question 2");
    ASSERT_TRUE(open_voter_record());
    ASSERT_TRUE(read_question(2, &r));
    expect_old();
    ASSERT_EQ(fake_io::log_lines().size(), 1u);
    // rfind with position 0 can match only at the start, so this asks whether the line begins with
    // the path. The three calls above each met the change file, yet one line was logged.
    EXPECT_EQ(fake_io::log_lines()[0].rfind(dir_ + "/QUIB.CHG is set aside, owned by user 65534", 0), 0u)
        << fake_io::log_lines()[0];
}

TEST_F(Pending, StaleTemporaryFilesOfAnotherUserAreSetAside) {
    if (geteuid() != 0) GTEST_SKIP() << "another user's files need root to make";
    write_file("QUIB.QST.tmp-111111", "left by a stopped edit");
    write_file("QUIB.USR.tmp-222222", "planted");
    ASSERT_EQ(chown("QUIB.USR.tmp-222222", 65534, 65534), 0);
    std::vector<IntentSetAside> aside;
    // One call sorts the files by owner: ours are returned, the others go to the second list with
    // their full path.
    EXPECT_EQ(intent_stale("", &aside), (std::vector<std::string>{"QUIB.QST.tmp-111111"}));
    ASSERT_EQ(aside.size(), 1u);
    EXPECT_EQ(aside[0].path, dir_ + "/QUIB.USR.tmp-222222");
}

// A node holding the voter file while the door finds the change file under
// the question file: the door takes both in the order of every holder of
// both (the question file, then the voter file waited for while it is
// held), then settles.
TEST_F(Pending, TheDoorWaitsForTheVoterFileHoldingTheQuestionFile) {
    int node = host.filelock->open_locked(VOTER_FILE, false);
    ASSERT_GE(node, 0);
    // Stays -1 if the callback never runs, so the check for 1 below also proves that the door
    // really waited.
    int questions_held = -1;
    // Runs while the door sleeps waiting for the voter file. It first tries the question file,
    // which must be busy because the door holds it, and only then lets go of the voter file, which
    // ends the wait.
    fake_io::after_sleeps(2, [&] {
        int h = host.filelock->open_locked(QUESTION_FILE, false);
        questions_held = h == FILE_LOCK_BUSY;
        // If the lock was granted after all it is given back, so that the test fails on its check
        // and does not block the door.
        if (h >= 0) host.filelock->close(h);
        host.filelock->close(node);
    });
    QuestionRecord r;
    ASSERT_TRUE(read_question(1, &r));
    // Index 1 is question 3 only once the delete is finished, so the answer was read after
    // settling.
    EXPECT_STREQ(r.question, "Question 3");
    EXPECT_EQ(questions_held, 1);
    expect_new();
}

}  // namespace
