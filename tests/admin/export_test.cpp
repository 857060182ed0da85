// The exports read back by real parsers (nlohmann's JSON reader, libcsv),
// and the terminal views in both character sets.
#include <unistd.h>

#include <cstdlib>
#include <cstring>
#include <ctime>

#include "admin/export.h"
#include "tests/admin/admin_fixture.h"
#include "tests/support/fake_app_io.h"

#ifdef HAVE_NLOHMANN_JSON
#include <nlohmann/json.hpp>
#endif
#ifdef HAVE_LIBCSV
#include <csv.h>
#endif

namespace {

// Two questions whose texts need converting and quoting; a damaged third
// with no answers at all; two voters.
class AdminExport : public AdminTest {
protected:
    void SetUp() override {
        AdminTest::SetUp();
        // The terminal views print times without a zone, so the expected 01:03 holds only in UTC.
        // `tzset` makes the C library take up the changed variable at once.
        setenv("TZ", "UTC", 1);
        tzset();
        // The stored bytes are code page 437: \x82 is é, \x9B is ¢, \xDB is a full block and \x01
        // is a smiling face. The quotes and the comma try the CSV and JSON quoting, the tags and
        // the ampersand the HTML escaping.
        QuestionRecord first = make_question("Caf\x82 \"au lait\", or <b>tea</b> & milk?", {"Caf\x82", "Tea, \x01"},
                                             {3, 1}, true);
        // One second later than the time `make_question` gives, which the third question keeps
        // (01:03:52), so a date taken from the wrong record shows up in the CSV rows.
        first.created = 116125433;  // 1973-09-06T01:03:53Z
        QuestionRecord second = make_question("Best \x9B?", {"\xDB\xDB", "x"}, {0, 0});
        // Fourteen bytes are the 13 characters and the NUL, which ends the name before anything
        // left of the longer or equal text it replaces.
        memcpy(second.creator, "Bob \"B\" Smith", 14);
        // Zero is a time like others and is printed as the start of 1970, not left blank.
        second.created = 0;
        QuestionRecord empty = make_question("Nothing", {});
        write_qst(encode_question(first) + encode_question(second) + encode_question(empty));
        // Ada's one mark does not match the four votes of question 1. The exports take votes from
        // the question records and use this file for the number of voters, 2.
        write_usr(voter_bytes("Ada", {0}) + voter_bytes("Bob", {}));
    }
};

// What the fixture holds, as UTF-8.
const char* const kFirstText = "Café \"au lait\", or <b>tea</b> & milk?";
const char* const kSecondText = "Best ¢?";

TEST_F(AdminExport, JsonReadBackByARealParser) {
#ifndef HAVE_NLOHMANN_JSON
    GTEST_SKIP() << "nlohmann-json3-dev is not installed";
#else
    AdminResult r = run({"export", "--format", "json"});
    ASSERT_EQ(r.status, 0) << r.err;
    // Malformed output makes `parse` throw, which fails the test here.
    nlohmann::json doc = nlohmann::json::parse(r.out);
    EXPECT_EQ(doc["voters"], 2);
    EXPECT_EQ(doc["title"], "Poll results");
    // The count is asserted before indexing, because `[]` past the end of a non-const JSON array
    // adds null elements instead of failing.
    ASSERT_EQ(doc["questions"].size(), 3u);
    const nlohmann::json& q1 = doc["questions"][0];
    EXPECT_EQ(q1["number"], 1);
    EXPECT_EQ(q1["text"], kFirstText);
    EXPECT_EQ(q1["creator"], "Grace Hopper");
    EXPECT_EQ(q1["created"], "1973-09-06T01:03:53Z");
    EXPECT_EQ(q1["voters_may_add"], true);
    EXPECT_EQ(q1["total"], 4);
    // Both sides are compared as parsed values, so spacing and the order of keys do not matter,
    // but the order of the answers does.
    EXPECT_EQ(q1["answers"], nlohmann::json::parse(R"([{"text":"Café","votes":3},{"text":"Tea, ☺","votes":1}])"));
    const nlohmann::json& q2 = doc["questions"][1];
    EXPECT_EQ(q2["text"], kSecondText);
    EXPECT_EQ(q2["creator"], "Bob \"B\" Smith");
    EXPECT_EQ(q2["created"], "1970-01-01T00:00:00Z");
    EXPECT_EQ(q2["voters_may_add"], false);
    EXPECT_EQ(q2["answers"][0]["text"], "██");
    // A question without answers keeps the key with an empty list, so a reader can loop over it
    // without a special case.
    EXPECT_EQ(doc["questions"][2]["answers"], nlohmann::json::array());
#endif
}

#ifdef HAVE_LIBCSV
// Rows of fields as libcsv hands them over.
struct CsvRows {
    // It starts with one empty row, because `on_field` appends to the last row and the first field
    // arrives before any row has ended.
    std::vector<std::vector<std::string>> rows{{}};
};
// The length has to come from `size`: libcsv puts no NUL behind a field unless asked to.
void on_field(void* bytes, size_t size, void* data) {
    static_cast<CsvRows*>(data)->rows.back().emplace_back(static_cast<char*>(bytes), size);
}
// The end of a row opens the next one, so a spare empty row remains after the last line; the test
// drops it before comparing.
void on_row(int, void* data) {
    static_cast<CsvRows*>(data)->rows.emplace_back();
}
#endif

TEST_F(AdminExport, CsvReadBackByARealReader) {
#ifndef HAVE_LIBCSV
    GTEST_SKIP() << "libcsv-dev is not installed";
#else
    AdminResult r = run({"export", "--format", "csv"});
    ASSERT_EQ(r.status, 0) << r.err;
    csv_parser parser;
    // By default libcsv lets badly placed quotes pass. The two flags turn them, and a quoted field
    // still open at the end, into errors.
    ASSERT_EQ(csv_init(&parser, CSV_STRICT | CSV_STRICT_FINI), 0);
    CsvRows got;
    // `csv_parse` returns how many bytes it took; fewer than given means that it stopped at an
    // error.
    EXPECT_EQ(csv_parse(&parser, r.out.data(), r.out.size(), on_field, on_row, &got), r.out.size());
    EXPECT_EQ(csv_fini(&parser, on_field, on_row, &got), 0);
    csv_free(&parser);
    got.rows.pop_back();  // the row begun after the last line end
    const std::string when = "1973-09-06T01:03:53Z";
    // There is one row for each answer, with the question's own fields repeated. The third
    // question has no answers and still gets a row, its answer and votes empty, so it does not
    // vanish from the export.
    std::vector<std::vector<std::string>> expected = {
        {"number", "question", "answer", "votes", "total", "creator", "created"},
        {"1", kFirstText, "Café", "3", "4", "Grace Hopper", when},
        {"1", kFirstText, "Tea, ☺", "1", "4", "Grace Hopper", when},
        {"2", kSecondText, "██", "0", "0", "Bob \"B\" Smith", "1970-01-01T00:00:00Z"},
        {"2", kSecondText, "x", "0", "0", "Bob \"B\" Smith", "1970-01-01T00:00:00Z"},
        {"3", "Nothing", "", "", "0", "Grace Hopper", "1973-09-06T01:03:52Z"},
    };
    EXPECT_EQ(got.rows, expected);
    // libcsv takes a bare line feed as a row end too, so the rows alone would not prove this.
    EXPECT_NE(r.out.find("\r\n"), std::string::npos);  // RFC 4180 line ends
#endif
}

TEST_F(AdminExport, HtmlIsOneSelfContainedPageWithTheTextsEscaped) {
    AdminResult r = run({"export", "--format", "html", "-o", path("results.html")});
    ASSERT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(r.out, "");
    std::string page = fixture::read_file(path("results.html"));
    // `rfind` with position 0 can match only at the very start, so the result 0 means that the
    // page begins with this text.
    EXPECT_EQ(page.rfind("<!DOCTYPE html>", 0), 0u);
    EXPECT_NE(page.find("Café &quot;au lait&quot;, or &lt;b&gt;tea&lt;/b&gt; &amp; milk?"), std::string::npos);
    // The page's own markup uses no such tag, so one found here would come from a question's text
    // left unescaped.
    EXPECT_EQ(page.find("<b>"), std::string::npos);
    // Each of these would make a browser load or point to something outside the page.
    for (const char* outside : {"<script", "<link", "src=", "href=", "@import", "url("})
        EXPECT_EQ(page.find(outside), std::string::npos) << outside;
    EXPECT_NE(page.find("name=\"viewport\""), std::string::npos);
    EXPECT_NE(page.find("style=\"width:75%\""), std::string::npos);  // 3 of 4 votes
}

TEST_F(AdminExport, TerminalViewsInUtf8AndAscii) {
    // The line character takes three bytes in UTF-8, so the rule is joined from 79 strings and not
    // made by `std::string`'s repeat count.
    const std::string rule_utf8 = [] { std::string s; for (int i = 0; i < 79; ++i) s += "─"; return s; }();
    std::string blocks;
    // Part cells are dropped: 31 times 0.75 is 23.25 and gives 23, and the second answer's 7.75
    // gives 7.
    for (int i = 0; i < 23; ++i) blocks += "█";  // 75% of a 31-character bar
    AdminResult shown = run({"show", "1"}, true);
    ASSERT_EQ(shown.status, 0) << shown.err;
    // Columns are padded by characters, not bytes: "Café" is five bytes but takes four places, and
    // the votes still line up with the row below.
    EXPECT_EQ(shown.out,
              "Question 1: " + std::string(kFirstText) + "\n"
              "Created by Grace Hopper on 1973-09-06 01:03; voters may add answers\n" + rule_utf8 + "\n"
              " 1. Café                                 3   75%  " + blocks + "\n"
              " 2. Tea, ☺                               1   25%  ███████\n" + rule_utf8 + "\n"
              "Total: 4 votes\n");
    // Without the second argument the output is ASCII: é becomes a question mark of the same
    // width, so the columns stay where they were.
    AdminResult ascii = run({"show", "1"});
    EXPECT_NE(ascii.out.find(" 1. Caf?                                 3   75%  " + std::string(23, '#') + "\n"),
              std::string::npos)
        << ascii.out;
    EXPECT_NE(ascii.out.find(std::string(79, '-')), std::string::npos);

    AdminResult listed = run({"list"}, true);
    EXPECT_EQ(listed.out,
              "  #  Votes  Answers  Created           Creator               Question\n"
              "  1      4        2  1973-09-06 01:03  Grace Hopper          " + std::string(kFirstText) + "\n"
              "  2      0        2  1970-01-01 00:00  Bob \"B\" Smith         Best ¢?\n"
              "  3      0        0  1973-09-06 01:03  Grace Hopper          Nothing\n");
    // The first question mark replaces the ¢, the second is the question's own.
    EXPECT_NE(run({"list"}).out.find("Best ??\n"), std::string::npos);
}

TEST_F(AdminExport, UsageErrors) {
    struct Case {
        std::vector<std::string> args;
        const char* message;
    } cases[] = {
        {{"export"}, "export needs --format json, csv or html"},
        {{"export", "--format", "xml"}, "unknown format \"xml\""},
        {{"export", "--format"}, "option --format needs a value"},
        {{"frobnicate"}, "unknown command \"frobnicate\""},
        {{"list", "--bogus"}, "unknown option --bogus"},
        {{"list", "7"}, "unexpected argument \"7\""},
        {{"show"}, "show needs a question number"},
        {{"show", "4"}, "there is no question 4 (the file holds 3 questions)"},
        {{"list", "-d", "/nonexistent/quib"}, "there is no directory /nonexistent/quib"},
    };
    // Wrong usage ends with status 2, whether the fault is in the command, an option, a question
    // number or the directory.
    for (const Case& c : cases) {
        AdminResult r = run(c.args);
        EXPECT_EQ(r.status, 2) << c.message;
        EXPECT_NE(r.err.find(c.message), std::string::npos) << r.err;
    }
    // Asking for help wins over the missing question number, and its text goes to the normal
    // output with status 0.
    AdminResult help = run({"delete", "-h"});
    EXPECT_EQ(help.status, 0);
    EXPECT_EQ(help.out.rfind("usage: quib-admin [-d DIR] delete N [-y]\n", 0), 0u);
}

// -o naming a data file (by its name, another path to it, a hard link, or
// the name of one not made yet) or the change file is refused; both files
// stay as they were.
TEST_F(AdminExport, TheExportNeverGoesOverADataFile) {
    const std::string qst_before = qst(), usr_before = usr();
    // A hard link is the same file under an unrelated name, which comparing paths would not
    // notice.
    ASSERT_EQ(link(path("QUIB.QST").c_str(), path("results.csv").c_str()), 0);
    for (std::string output : {path("QUIB.QST"), dir_.path + "/./QUIB.USR", path("results.csv")}) {
        AdminResult r = run({"export", "--format", "csv", "-o", output});
        EXPECT_EQ(r.status, 2) << output;
        // The message repeats the path as the user gave it, not a tidied form.
        EXPECT_NE(r.err.find(output + " is the data file"), std::string::npos) << r.err;
    }
    EXPECT_EQ(qst(), qst_before);
    EXPECT_EQ(usr(), usr_before);
    // With this file gone there is nothing on the disk to compare the output with, so the refusal
    // has to come from the name, here behind a doubled slash. QUIB.QST stays, so the directory
    // still counts as a poll.
    unlink(path("QUIB.USR").c_str());
    AdminResult missing = run({"export", "--format", "json", "-o", dir_.path + "//QUIB.USR"});
    EXPECT_EQ(missing.status, 2);
    // The refusal must come before the output is created, or an export would now lie where the
    // voter file belongs.
    EXPECT_EQ(access(path("QUIB.USR").c_str(), F_OK), -1);
    // Nor over the change file kept beside them while both are replaced.
    EXPECT_EQ(run({"export", "--format", "json", "-o", path("QUIB.CHG")}).status, 2);
    EXPECT_EQ(access(path("QUIB.CHG").c_str(), F_OK), -1);
    // An ordinary name in the same directory is accepted, even while the voter file is missing, so
    // the refusals above are about those names and not the place.
    EXPECT_EQ(run({"export", "--format", "json", "-o", path("results.json")}).status, 0);
}

// A killed export leaves its temporary file beside the output: the next
// export to it removes this user's own and leaves any other.
TEST_F(AdminExport, TheNextExportRemovesWhatAStoppedOneLeft) {
    const std::string out = path("results.json");
    // Leftovers are known by the output's name, ".tmp-" and six letters or digits. This one has a
    // single name, so it is removed.
    fixture::write_file(out + ".tmp-a1B2c3", "half an export");
    fixture::write_file(path("other"), "a file with a second name");
    // This name fits the pattern too, but its file has two links, and that is what makes the
    // export keep it.
    ASSERT_EQ(link(path("other").c_str(), (out + ".tmp-x9Y8z7").c_str()), 0);
    fixture::write_file(out + ".tmp-mine", "the sysop's own");  // not six letters
    AdminResult r = run({"export", "--format", "json", "-o", out});
    EXPECT_EQ(r.status, 0);
    // The whole error output is compared, which also shows that ".tmp-mine" is not mentioned.
    // These are notes only: the status above is 0.
    EXPECT_EQ(r.err, "quib-admin: removed " + out + ".tmp-a1B2c3, left by an export that was stopped\n"
                     "quib-admin: " + out + ".tmp-x9Y8z7 looks left by an export that was stopped, but it is a "
                     "file with 2 names (a hard link to it was made), so it is set aside, left as it is; look at it "
                     "and remove it by hand (its owner or root can)\n");
    EXPECT_NE(access((out + ".tmp-a1B2c3").c_str(), F_OK), 0);
    EXPECT_EQ(fixture::read_file(out + ".tmp-x9Y8z7"), "a file with a second name");
    EXPECT_EQ(fixture::read_file(out + ".tmp-mine"), "the sysop's own");
    // The leftovers do not hinder the export itself, which is written in full.
    EXPECT_NE(fixture::read_file(out).find("\"questions\""), std::string::npos);
}

// --title names the HTML page (escaped) and the JSON; csv has no place for one.
TEST_F(AdminExport, TheTitleNamesThePageAndTheJson) {
    AdminResult page = run({"export", "--format", "html", "--title", "Test Point BBS <polls> & more"});
    ASSERT_EQ(page.status, 0) << page.err;
    EXPECT_NE(page.out.find("<title>Test Point BBS &lt;polls&gt; &amp; more</title>"), std::string::npos);
    EXPECT_NE(page.out.find("<h1>Test Point BBS &lt;polls&gt; &amp; more</h1>"), std::string::npos);
    // A given title replaces the default throughout the page, not just in one of its two places.
    EXPECT_EQ(page.out.find("Poll results"), std::string::npos);
    EXPECT_NE(run({"export", "--format", "html"}).out.find("<title>Poll results</title>"), std::string::npos);
    // The title is taken as UTF-8, unlike the stored texts, so é passes through unchanged and only
    // the quotes are escaped.
    AdminResult json = run({"export", "--format", "json", "--title", "Caf\xC3\xA9 \"polls\""});
    ASSERT_EQ(json.status, 0) << json.err;
    // This one is compared as raw text, so it also fixes the layout and puts the title ahead of
    // the questions.
    EXPECT_EQ(json.out.rfind("{\n  \"title\": \"Caf\xC3\xA9 \\\"polls\\\"\",\n  \"questions\": [", 0), 0u) << json.out;
    // In the second case \xC3 begins a two-byte character whose second byte is absent, so the
    // title is not valid UTF-8. An empty title is refused and does not fall back to the default.
    struct {
        std::vector<std::string> args;
        const char* message;
    } refused[] = {
        {{"export", "--format", "csv", "--title", "x"}, "--title is for the html and json formats"},
        {{"export", "--format", "html", "--title", "bad \xC3"}, "the title must be UTF-8 text without control characters"},
        {{"export", "--format", "html", "--title", ""}, "the title must be UTF-8 text"},
        {{"list", "--title", "x"}, "list takes no option --title"},
    };
    for (const auto& c : refused) {
        AdminResult r = run(c.args);
        EXPECT_EQ(r.status, 2) << c.message;
        EXPECT_NE(r.err.find(c.message), std::string::npos) << r.err;
    }
}

// A directory without either data file is no poll: every command but check
// says so (a mistyped -d no longer exports an empty page).
TEST_F(AdminExport, ADirectoryWithoutDataFilesIsAnError) {
    unlink(path("QUIB.QST").c_str());
    unlink(path("QUIB.USR").c_str());
    // The first element names its type so that the type of the whole list can be deduced; bare
    // braces have none.
    for (std::vector<std::string> args : {std::vector<std::string>{"list"}, {"show", "1"}, {"export", "--format", "json"},
                                          {"delete", "1", "-y"}, {"reset", "1", "-y"}, {"edit", "1", "--text", "x"}}) {
        AdminResult r = run(args);
        EXPECT_EQ(r.status, 2) << args[0];
        EXPECT_EQ(r.err, "quib-admin: there are no data files (QUIB.QST, QUIB.USR) in " + dir_.path +
                             ": is it the door's directory?\n");
        EXPECT_EQ(r.out, "");
    }
    // None of the commands, the changing ones included, made a data file on the way to its error.
    EXPECT_EQ(access(path("QUIB.QST").c_str(), F_OK), -1);
    // For check an empty directory has nothing wrong in it, as in the "no files at all" case of
    // its own tests.
    EXPECT_EQ(run({"check"}).status, 0);
}

// One of a thing is never "1 votes": every count of the views, the page,
// the question asked and the messages.
TEST_F(AdminExport, CountsOfOneAreSingular) {
    write_qst(encode_question(make_question("One?", {"Yes", "No"}, {1, 0})));
    write_usr(voter_bytes("Ada", {0}));
    EXPECT_NE(run({"show", "1"}).out.find("Total: 1 vote\n"), std::string::npos);
    std::string page = run({"export", "--format", "html"}).out;
    // The zeros guard the other side: 0 takes the plural. The ">" before "1 voter" keeps a longer
    // number ending in 1 from matching.
    for (const char* text : {"1 vote, 100%", "0 votes, 0%", "Total: 1 vote</p>", ">1 voter</p>"})
        EXPECT_NE(page.find(text), std::string::npos) << text;
    EXPECT_NE(run({"show", "2"}).err.find("(the file holds 1 question)"), std::string::npos);
    // Delete asks before acting when it runs at a terminal without -y; the fake host records the
    // question. How the run ends does not matter here, only what was asked.
    admin_fake::settings().terminal = true;
    run({"delete", "1"});
    // The count is asserted first, since reading `asked[0]` from an empty vector would be
    // undefined.
    ASSERT_EQ(admin_fake::settings().asked.size(), 1u);
    EXPECT_EQ(admin_fake::settings().asked[0], "delete question 1 \"One?\" (1 vote)? [y/N] ");
}

}  // namespace
