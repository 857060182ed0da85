// File helpers over a real scratch directory.
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <set>
#include <string>

#include "kit/tessaline.h"
#include "tests/support/fakes.h"

namespace {

// Checks the kit's file helpers against a small tree built on disk for each test: Bbs/Node1 below
// a fresh temporary directory, holding mixed-case, dot and overlong names. The tests spell paths
// with other case, backslashes and drive letters, then compare the results with the spelling on
// disk. Searches go through find_all, which takes a handle from first entry to close. SetUp notes
// the working directory and TearDown goes back to it, because one test changes directory for the
// whole process.
struct FileTest : KitTest {
    std::string root;
    std::string saved_cwd;
    void SetUp() override {
        KitTest::SetUp();
        // mkdtemp writes the final name over the X's, so the template has to be a writable array
        // and not a string literal.
        char tmpl[] = "/tmp/kernel-file-XXXXXX";
        ASSERT_NE(mkdtemp(tmpl), nullptr);
        root = tmpl;
        char cwd[4096];
        ASSERT_NE(getcwd(cwd, sizeof cwd), nullptr);
        saved_cwd = cwd;
        make_dir("Bbs");
        make_dir("Bbs/Node1");
        write_file("Bbs/Node1/DOOR.SYS", "abc");
        write_file("Bbs/Node1/door.cfg", "1");
        write_file("Bbs/Node1/.hidden", "");
        // At 23 characters this name does not fit the 8.3 form, and the *.* search below expects
        // it to be left out.
        write_file("Bbs/Node1/a_name_far_too_long.txt", "");
        write_file("Bbs/Node1/README", "readme");
    }
    void TearDown() override {
        // Leave the tree before deleting it: the change_dir test ends inside Bbs, and in a deleted
        // directory the next SetUp's getcwd would fail.
        if (chdir(saved_cwd.c_str()) != 0) perror("chdir");
        std::string cmd = "rm -rf '" + root + "'";
        if (system(cmd.c_str()) != 0) perror("rm");
    }
    void make_dir(const std::string& rel) { ASSERT_EQ(mkdir((root + "/" + rel).c_str(), 0755), 0); }
    // ASSERT_ macros return from the function they stand in, so this helper must return void, and
    // a failure here ends the helper but not its caller.
    void write_file(const std::string& rel, const std::string& text) {
        FILE* f = fopen((root + "/" + rel).c_str(), "w");
        ASSERT_NE(f, nullptr);
        fputs(text.c_str(), f);
        fclose(f);
    }
    // Returns a set because directory order is not fixed. A failed first search gives an empty set
    // and has no handle to close.
    std::set<std::string> find_all(const std::string& pattern, uint16_t mask) {
        std::set<std::string> names;
        FindHandle* h = nullptr;
        if (file_find_first(pattern.c_str(), mask, &h) != FILE_OK) return names;
        FileEntry e;
        while (file_find_next(h, &e) == FILE_OK) names.insert(e.name);
        file_find_close(h);
        return names;
    }
};

}  // namespace

TEST_F(FileTest, ResolvesDosStylePathsWithoutRegardToCase) {
    char out[512];
    ASSERT_TRUE(file_resolve(("C:" + root + "\\BBS\\node1\\Door.Sys").c_str(), out, sizeof out));
    EXPECT_EQ(std::string(out), root + "/Bbs/Node1/DOOR.SYS");
    // A name that is not there is kept as written, after the found directories.
    ASSERT_TRUE(file_resolve((root + "/bbs/NODE1/new.dat").c_str(), out, sizeof out));
    EXPECT_EQ(std::string(out), root + "/Bbs/Node1/new.dat");
    // Four bytes cannot hold the path, and the call must report that by returning false.
    EXPECT_FALSE(file_resolve((root + "/bbs").c_str(), out, 4));
}

TEST_F(FileTest, SearchMatchesWildcardsWithoutCaseAndHonoursTheMask) {
    std::string dir = root + "\\bbs\\node1\\";
    // *.* follows the DOS rule and also takes README, which has no dot; with a mask of 0 the
    // hidden file stays out.
    EXPECT_EQ(find_all(dir + "*.*", 0), (std::set<std::string>{"DOOR.SYS", "door.cfg", "README"}));
    EXPECT_EQ(find_all(dir + "DOOR.*", 0), (std::set<std::string>{"DOOR.SYS", "door.cfg"}));
    EXPECT_EQ(find_all(dir + "*.SYS", 0), (std::set<std::string>{"DOOR.SYS"}));
    EXPECT_EQ(find_all(dir + "d??r.c?g", 0), (std::set<std::string>{"door.cfg"}));
    EXPECT_EQ(find_all(dir + ".*", FILE_ATTR_HIDDEN).count(".hidden"), 1u);
    // Bbs is the sole entry here, so nothing is found until the mask asks for directories.
    EXPECT_EQ(find_all(root + "/*", 0), (std::set<std::string>{}));
    EXPECT_EQ(find_all(root + "/*", FILE_ATTR_DIRECTORY), (std::set<std::string>{"Bbs"}));
}

TEST_F(FileTest, EntryCarriesSizeAttributesAndTime) {
    FindHandle* h = nullptr;
    ASSERT_EQ(file_find_first((root + "/BBS/NODE1/readme").c_str(), 0, &h), FILE_OK);
    FileEntry e;
    ASSERT_EQ(file_find_next(h, &e), FILE_OK);
    EXPECT_STREQ(e.name, "README");
    EXPECT_EQ(e.size, 6u);
    EXPECT_EQ(e.attrib, FILE_ATTR_ARCHIVE);
    struct stat st;
    ASSERT_EQ(stat((root + "/Bbs/Node1/README").c_str(), &st), 0);
    EXPECT_EQ(e.time, st.st_mtime);
    // The last entry came once; now the handle is exhausted and the entry untouched.
    FileEntry untouched;
    // The filler makes a stray write visible: if the exhausted call touched the name, its first
    // byte would no longer be 0x5A.
    memset(&untouched, 0x5A, sizeof untouched);
    EXPECT_EQ(file_find_next(h, &untouched), FILE_EXHAUSTED);
    EXPECT_EQ(untouched.name[0], 0x5A);
    file_find_close(h);
}

TEST_F(FileTest, SearchWithoutMatchFreesItsHandle) {
    // Starts from a non-null value, so the null check proves that the failing call itself cleared
    // the handle.
    FindHandle* h = reinterpret_cast<FindHandle*>(1);
    EXPECT_EQ(file_find_first((root + "/nothing/*.*").c_str(), 0, &h), FILE_NO_MATCH);
    EXPECT_EQ(h, nullptr);
}

TEST_F(FileTest, AccessTestsExistenceWritingAndReading) {
    std::string f = root + "/bbs/node1/door.sys";
    // The result is 0 for success and 1 for failure; mode 0 asks for existence, 2 for writing, 4
    // for reading and 6 for both.
    EXPECT_EQ(file_access(f.c_str(), 0), 0);
    EXPECT_EQ(file_access(f.c_str(), 2), 0);
    EXPECT_EQ(file_access(f.c_str(), 4), 0);
    EXPECT_EQ(file_access(f.c_str(), 6), 0);
    EXPECT_EQ(file_access((root + "/bbs/node1/missing").c_str(), 0), 1);
    // Hidden entries do not exist for any mode.
    EXPECT_EQ(file_access((root + "/bbs/node1/.hidden").c_str(), 0), 1);
    // Appending to test writing leaves the file as it was.
    FILE* in = fopen((root + "/Bbs/Node1/DOOR.SYS").c_str(), "r");
    char buf[8] = {};
    ASSERT_NE(in, nullptr);
    EXPECT_EQ(fread(buf, 1, sizeof buf, in), 3u);
    fclose(in);
    // A read-only file fails the write test (also when run as root).
    ASSERT_EQ(chmod((root + "/Bbs/Node1/README").c_str(), 0444), 0);
    EXPECT_EQ(file_access((root + "/bbs/node1/readme").c_str(), 2), 1);
    EXPECT_EQ(file_access((root + "/bbs/node1/readme").c_str(), 4), 0);
    // Directories exist but do not open as files.
    EXPECT_EQ(file_access((root + "/bbs").c_str(), 0), 0);
    EXPECT_EQ(file_access((root + "/bbs").c_str(), 4), 1);
}

TEST_F(FileTest, DriveRootExistsButIsNeverAFile) {
    EXPECT_EQ(file_access("C:\\", 0), 0);
    EXPECT_EQ(file_access("\\", 0), 0);
    EXPECT_EQ(file_access("C:\\", 2), 1);
}

TEST_F(FileTest, ChangeDirIgnoresDriveAndCaseAndGetCwdIsAbsolute) {
    ASSERT_EQ(change_dir(("D:" + root + "\\BBS\\NODE1").c_str()), 0);
    char cwd[512];
    ASSERT_TRUE(get_cwd(cwd, sizeof cwd));
    char real[512];
    // realpath resolves symbolic links as the working directory does, so the comparison also holds
    // where /tmp is a link.
    ASSERT_NE(realpath((root + "/Bbs/Node1").c_str(), real), nullptr);
    EXPECT_STREQ(cwd, real);
    ASSERT_EQ(change_dir(".."), 0);
    EXPECT_EQ(file_access("node1\\door.sys", 0), 0);  // relative paths too
    EXPECT_EQ(change_dir("no-such-dir"), 1);
    char tiny[4];
    EXPECT_FALSE(get_cwd(tiny, sizeof tiny));
    EXPECT_EQ(tiny[0], '\0');
}

TEST_F(FileTest, DosDateAndTimeBecomeLocalCalendarTime) {
    // 1999-12-31 23:59:58
    uint16_t date = static_cast<uint16_t>(((1999 - 1980) << 9) | (12 << 5) | 31);
    // Seconds are stored in units of two, so 58 is kept as 29 and an odd second could not come
    // back. The packed values are 0x279F for the date and 0xBF7D for the time.
    uint16_t time = static_cast<uint16_t>((23 << 11) | (59 << 5) | (58 / 2));
    time_t t = dos_date_time_to_time(date, time);
    tm local{};
    localtime_r(&t, &local);
    // tm_year counts from 1900 and tm_mon from 0, hence 99 and 11 for December 1999.
    EXPECT_EQ(local.tm_year, 99);
    EXPECT_EQ(local.tm_mon, 11);
    EXPECT_EQ(local.tm_mday, 31);
    EXPECT_EQ(local.tm_hour, 23);
    EXPECT_EQ(local.tm_min, 59);
    EXPECT_EQ(local.tm_sec, 58);
}
