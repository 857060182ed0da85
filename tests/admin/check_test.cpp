// check and check --repair over a table of small damaged files: what is
// reported, what a repair writes, and that a second check agrees.
#include <sys/stat.h>
#include <unistd.h>

#include <cstring>
#include <functional>

#include "tests/admin/admin_fixture.h"
#include "tests/support/fake_app_io.h"

namespace {

// One vote, cast by the voter "Ada" of most cases.
QuestionRecord sound() {
    // The total must come out as 1, the sum of the votes: the case with total 99 expects its
    // repair to give back exactly these bytes.
    return make_question("Tea?", {"Yes", "No"}, {1, 0});
}

// Each call damages a fresh copy of the sound record before encoding it, so a case differs from
// `good` only in the fields its lambda touches and the damage of one case cannot reach another.
std::string q(const std::function<void(QuestionRecord&)>& damage) {
    QuestionRecord r = sound();
    damage(r);
    return encode_question(r);
}

// Empty strings carry meaning here. An empty `qst` or `usr` stands for a file that does not exist,
// an empty `repaired_qst` or `repaired_usr` for one the repair leaves alone, and an empty `after`
// for the same report as before. A repair that empties a file can therefore not be written as a
// case.
struct Case {
    const char* name;
    std::string qst;
    std::string usr;
    std::string report;        // check's output
    std::string repaired_qst;  // after --repair ("" when it must not change)
    std::string repaired_usr;
    std::string after;         // a check after the repair
};

class AdminCheck : public AdminTest {};

TEST_F(AdminCheck, DamagedFiles) {
    const std::string good = encode_question(sound());
    // Marks count questions from 0, reports from 1. Ada's mark {0} is for question 1 and matches
    // the one vote of `sound()`; Bob's {0, 5} in a later case is reported as question 6.
    const std::string ada = voter_bytes("Ada", {0});
    const std::string clean = "no problems found\n";
    // The name fills the whole field and leaves no byte for the NUL. The repair gives up its last
    // character, so 35 remain.
    std::string long_name(NAME_SIZE, 'n');
    // Counts are chosen so that only the intended lines appear. Among 30001 voters V0 marks
    // question 1 and the rest mark 200, but V30000 lies past the 30000 read, which leaves V1 to
    // V29999: 29999 wrong marks. With 201 questions Ada marks all 200 that are read, so votes and
    // marks agree. An answer count out of range gives its own line alone, without a comparison of
    // votes and marks.
    Case cases[] = {
        {"clean", good + good, ada + voter_bytes("Bob", {1}), clean, "", "", clean},
        {"no files at all", "", "", clean, "", "", clean},
        {"answer count 0", q([](QuestionRecord& r) { r.answer_count = 0; r.total_votes = 0; }), ada,
         "QUIB.QST question 1: answer count 0 is not 1 to 15\n1 problem found\n", "", "",
         "QUIB.QST question 1: answer count 0 is not 1 to 15\n1 problem found\n"},
        {"answer count 16", q([](QuestionRecord& r) { r.answer_count = 16; }), ada,
         "QUIB.QST question 1: answer count 16 is not 1 to 15\n1 problem found\n", "", "", ""},
        {"total not the sum", q([](QuestionRecord& r) { r.total_votes = 99; }), ada,
         "QUIB.QST question 1: total 99 is not the sum 1 (--repair: total set to 1)\n1 problem found\n", good, "",
         clean},
        {"negative count", q([](QuestionRecord& r) { r.votes[1] = -2; }), ada,
         "QUIB.QST question 1: answer 2 has -2 votes\nQUIB.QST question 1: total 1 is not the sum -1\n"
         "2 problems found\n",
         "", "", ""},
        {"negative total", q([](QuestionRecord& r) { r.votes[0] = r.votes[1] = 0; r.total_votes = -1; }), ada,
         "QUIB.QST question 1: total -1 is negative\nQUIB.QST question 1: total -1 is not the sum 0\n"
         "2 problems found\n",
         "", "", ""},
        {"texts without NUL",
         q([](QuestionRecord& r) {
             // `sizeof` covers the last byte of each field too, so no NUL is left in it.
             memset(r.question, 'q', sizeof r.question);
             memset(r.answers[1], 'a', sizeof r.answers[1]);
             memset(r.creator, 'c', sizeof r.creator);
         }),
         ada,
         "QUIB.QST question 1: question text has no NUL at its end (--repair: cut to 70 characters)\n"
         "QUIB.QST question 1: answer 2 text has no NUL at its end (--repair: cut to 30 characters)\n"
         "QUIB.QST question 1: creator has no NUL at its end (--repair: cut to 35 characters)\n"
         "3 problems found\n",
         encode_question([] {
             // The expected record has the same fills stopped at the longest permitted length, so
             // the byte behind each text is still the NUL that `sound()` put there.
             QuestionRecord r = sound();
             memset(r.question, 'q', QUESTION_TEXT_MAX);
             memset(r.answers[1], 'a', ANSWER_TEXT_MAX);
             memset(r.creator, 'c', NAME_SIZE - 1);
             return r;
         }()),
         "", clean},
        {"short last question", good + good.substr(0, 100), ada,
         "QUIB.QST: short last record (100 of 664 bytes) (--repair: removed the short record)\n1 problem found\n",
         good, "", clean},
        {"201 questions", [&] { std::string s; for (int i = 0; i < 201; ++i) s += good; return s; }(),
         voter_bytes("Ada", [] { std::vector<int> all(MAX_QUESTIONS); for (int i = 0; i < MAX_QUESTIONS; ++i) all[i] = i; return all; }()),
         "QUIB.QST: 201 questions; the door reads only the first 200\n1 problem found\n", "", "", ""},
        {"short last voter", good, ada + ada.substr(0, 40),
         "QUIB.USR: short last record (40 of 236 bytes) (--repair: removed the short record)\n1 problem found\n",
         "", ada, clean},
        {"voter name without NUL", good, voter_bytes(long_name, {0}),
         "QUIB.USR voter 1: name has no NUL at its end (--repair: cut to 35 characters)\n1 problem found\n", "",
         voter_bytes(long_name.substr(0, 35), {0}), clean},
        {"control characters in stored texts",
         q([](QuestionRecord& r) {
             // Nine bytes are the eight characters and their NUL; the single control character is
             // the escape that begins a terminal sequence.
             memcpy(r.question, "Tea\x1b[2J?", 9);
             // Only the four characters are copied, without a NUL, so the text ends at the zero
             // bytes already lying behind "No".
             memcpy(r.answers[1], "N\x16\x01o", 4);
         }),
         voter_bytes("Ada\x07", {0}),
         "QUIB.QST question 1: question text holds 1 control character (shown to callers as '?')\n"
         "QUIB.QST question 1: answer 2 text holds 2 control characters (shown to callers as '?')\n"
         "QUIB.USR voter 1: name holds 1 control character (shown to callers as '?')\n3 problems found\n",
         "", "", ""},
        {"same name twice", good, ada + voter_bytes("Bob", {}) + voter_bytes("Ada", {}),
         "QUIB.USR voter 3: same name as voter 1\n1 problem found\n", "", "", ""},
        {"30001 voters", good,
         [] { std::string s; for (int i = 0; i < 30001; ++i) s += voter_bytes("V" + std::to_string(i), {i == 0 ? 0 : 199}); return s; }(),
         "QUIB.USR: 30001 voters; the door reads only the first 30000\n"
         "QUIB.USR: 29999 voters marked as having voted on question 200, which does not exist\n2 problems found\n",
         "", "", ""},
        // The votes against the voters' marks: which is right cannot be told.
        {"a vote without its mark", good + good, ada,
         "QUIB.QST question 2: 1 vote counted, but 0 voters in QUIB.USR marked as having voted on it\n"
         "1 problem found\n", "", "", ""},
        {"marks without votes", good, ada + voter_bytes("Bob", {0, 5}),
         "QUIB.QST question 1: 1 vote counted, but 2 voters in QUIB.USR marked as having voted on it\n"
         "QUIB.USR: 1 voter marked as having voted on question 6, which does not exist\n2 problems found\n",
         "", "", ""},
    };
    // All cases share the fixture's directory, so each one sets up or removes both files before
    // its first run.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        if (!c.qst.empty()) write_qst(c.qst);
        else unlink(path("QUIB.QST").c_str());
        if (!c.usr.empty()) write_usr(c.usr);
        else unlink(path("QUIB.USR").c_str());
        AdminResult checked = run({"check"});
        EXPECT_EQ(checked.out, c.report);
        // Status 0 is for a clean report only; 1 means that something was found.
        EXPECT_EQ(checked.status, c.report == clean ? 0 : 1);
        EXPECT_EQ(qst(), c.qst);  // check alone writes nothing
        EXPECT_EQ(usr(), c.usr);

        // The repair starts from the same damage that was just reported, because the plain check
        // before it left both files untouched.
        AdminResult repaired = run({"check", "--repair"});
        // A repair that mends everything still ends with 1: the status tells what was found, not
        // what remains.
        EXPECT_EQ(repaired.status, c.report == clean ? 0 : 1) << repaired.err;
        EXPECT_EQ(qst(), c.repaired_qst.empty() ? c.qst : c.repaired_qst);
        EXPECT_EQ(usr(), c.repaired_usr.empty() ? c.usr : c.repaired_usr);
        // With total 99 the repair writes `good` and the next check is clean. With votes 1 and -2
        // nothing is changed, `after` is empty, and the first report must come again word for
        // word.
        std::string after = c.after.empty() ? c.report : c.after;
        EXPECT_EQ(run({"check"}).out, after);
    }
}

TEST_F(AdminCheck, TheRepairSaysWhatItDid) {
    // Two repairable faults in one file: a total of 5 over a sum of 1, and ten stray bytes that
    // count as a record cut short.
    write_qst(q([](QuestionRecord& r) { r.total_votes = 5; }) + std::string(10, 'x'));
    // The second Ada has no marks, so the votes still agree with the marks and the shared name is
    // the only finding in this file.
    write_usr(voter_bytes("Ada", {0}) + voter_bytes("Ada", {}));
    AdminResult r = run({"check", "--repair"});
    // A repair that was made reads "; repaired:" where a plain check offers "(--repair: ...)". The
    // shared name has no repair, hence 3 found but 2 repaired.
    EXPECT_EQ(r.out,
              "QUIB.QST question 1: total 5 is not the sum 1; repaired: total set to 1\n"
              "QUIB.QST: short last record (10 of 664 bytes); repaired: removed the short record\n"
              "QUIB.USR voter 2: same name as voter 1\n"
              "3 problems found, 2 repaired\n");
    EXPECT_EQ(r.status, 1);
}

TEST_F(AdminCheck, AFileThatCannotBeOpenedIsAnAccessError) {
    // Taking away the file's permissions would not do, since root could open it all the same.
    ASSERT_EQ(mkdir(path("QUIB.QST").c_str(), 0755), 0);  // a directory where the file should be
    AdminResult r = run({"check"});
    // Status 2 keeps a check that could not be done apart from 1, a check that found problems.
    EXPECT_EQ(r.status, 2);
    EXPECT_NE(r.err.find("cannot open " + path("QUIB.QST")), std::string::npos) << r.err;
}

// A file far bigger than the door could have written (sparse, so it costs no
// disk) is refused with its size by every command that reads it, and left
// as it is, instead of being read into memory.
TEST_F(AdminCheck, AnOversizedFileIsRefusedNotRead) {
    // The 1 is made an `off_t` before the shift, since shifting a 32-bit int by 40 is undefined.
    // The size is 1 TiB.
    const off_t huge = off_t{1} << 40;
    struct Case {
        const char* file;
        std::vector<std::string> args;
    } cases[] = {
        {"QUIB.QST", {"list"}},      {"QUIB.QST", {"show", "1"}},         {"QUIB.QST", {"edit", "1", "--text", "x"}},
        {"QUIB.USR", {"export", "--format", "json"}}, {"QUIB.USR", {"delete", "1", "-y"}},
        {"QUIB.USR", {"reset", "1", "-y"}},           {"QUIB.USR", {"check", "--repair"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.args[0] + " with a huge " + c.file);
        write_qst(encode_question(sound()));
        write_usr(voter_bytes("Ada", {0}));
        // Growing a file with `truncate` adds a hole: the size rises to 1 TiB while the first
        // record stays in place and no blocks are filled.
        ASSERT_EQ(truncate(path(c.file).c_str(), huge), 0);
        AdminResult r = run(c.args);
        EXPECT_EQ(r.status, 2);
        EXPECT_NE(r.err.find(path(c.file) + " is " + std::to_string(huge) + " bytes"), std::string::npos) << r.err;
        struct stat st {};
        ASSERT_EQ(stat(path(c.file).c_str(), &st), 0);
        EXPECT_EQ(st.st_size, huge);
        // `st_blocks` counts units of 512 bytes, so fewer than 64 means less than 32 KiB on the
        // disk. The size alone would not show writes into the hole.
        EXPECT_LT(st.st_blocks, 64);  // still sparse: nothing was written into it
        // The huge file goes before the next case writes both files anew.
        unlink(path(c.file).c_str());
    }
}

}  // namespace
