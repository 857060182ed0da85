// The file writers: every byte written across interrupted and short writes,
// the count written when the disk refuses the rest, and whole-file
// replacement that leaves no temporary file behind and syncs the directory
// after the rename.
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "kit/tessaline.h"
#include "kit/platform/file_io.h"
#include "kit/platform/host.h"
#include "tests/support/dropfile_fixtures.h"

namespace {

// A disk that takes what a script says, one step per write call: a count
// (at most what was asked), or a negative errno for a failure.
struct ScriptedDisk {
    // Used from front to back; once they run out, each call takes all it is asked to write.
    std::vector<long> steps;
    size_t next = 0;
    std::string written;
    std::vector<uint64_t> offsets;  // where each pwrite was aimed
} disk;

// Plays one step. With ten bytes asked, a step of 4 takes four and returns 4, a step of 0 takes
// nothing and leaves errno alone, and -ENOSPC sets errno to ENOSPC and returns -1 with nothing
// added to `written`.
long scripted(const void* bytes, size_t size) {
    long step = disk.next < disk.steps.size() ? disk.steps[disk.next++] : static_cast<long>(size);
    if (step < 0) {
        errno = static_cast<int>(-step);
        return -1;
    }
    size_t n = static_cast<size_t>(step) < size ? static_cast<size_t>(step) : size;
    disk.written.append(static_cast<const char*>(bytes), n);
    return static_cast<long>(n);
}

long scripted_write(int, const void* bytes, size_t size) {
    return scripted(bytes, size);
}

long scripted_write_at(int, const void* bytes, size_t size, uint64_t offset) {
    // Noted before the step is played, so an interrupted attempt leaves its offset too.
    disk.offsets.push_back(offset);
    return scripted(bytes, size);
}

// The calls that change files, in order, as text; the rest as production.
std::vector<std::string> calls;
bool fail_rename = false;

int recorded_sync(int fd) {
    calls.push_back("sync");
    return file_io_posix_calls.sync(fd);
}

int recorded_rename(const char* from, const char* to) {
    calls.push_back(std::string("rename ") + from + " " + to);
    if (fail_rename) {
        // unlink() and fsync() do not report EXDEV, so a test can tell whether the rename's reason
        // or the clean-up's reached the caller.
        errno = EXDEV;
        return -1;
    }
    return file_io_posix_calls.rename(from, to);
}

int recorded_remove(const char* path) {
    calls.push_back(std::string("remove ") + path);
    return file_io_posix_calls.remove(path);
}

int recorded_sync_directory(const char* dir) {
    calls.push_back(std::string("sync directory ") + dir);
    return file_io_posix_calls.sync_directory(dir);
}

// Filled by position: write, write_at, sync, rename, remove, sync_directory. Only the two writes
// are replaced here; the table below does the reverse, and its calls are noted and still change
// real files.
const FileIoCalls scripted_calls{scripted_write,   scripted_write_at, file_io_posix_calls.sync,
                                 file_io_posix_calls.rename, file_io_posix_calls.remove,
                                 file_io_posix_calls.sync_directory};
const FileIoCalls recorded_calls{file_io_posix_calls.write, file_io_posix_calls.write_at, recorded_sync,
                                 recorded_rename,           recorded_remove,              recorded_sync_directory};

// The script, the list of calls and the rename switch are globals, so SetUp clears them before
// each test. Tests that point host.file_io at one of the tables do not put it back themselves;
// they rely on host_reset() in TearDown.
class FileIo : public testing::Test {
protected:
    fixture::TempDir dir;
    void SetUp() override {
        disk = ScriptedDisk{};
        calls.clear();
        fail_rename = false;
    }
    void TearDown() override { host_reset(); }
    std::vector<std::string> names() const {
        std::vector<std::string> out;
        for (const auto& entry : std::filesystem::directory_iterator(dir.path)) out.push_back(entry.path().filename());
        std::sort(out.begin(), out.end());
        return out;
    }
    // The permission bits with the set-id and sticky bits; 0 for a file that is not there, which
    // differs from the mode the tests expect.
    mode_t mode(const std::string& name) const {
        struct stat st {};
        return ::stat((dir / name).c_str(), &st) == 0 ? st.st_mode & 07777 : 0;
    }
};

TEST_F(FileIo, WritesGoOnAfterShortCountsAndInterruptionsAndStopAtARefusal) {
    const std::string text = "0123456789";
    const struct {
        const char* name;
        std::vector<long> steps;
        long result;  // what fio_write returns
        int error;    // errno when it stopped short (0: left alone)
    } cases[] = {
        {"whole", {}, 10, 0},
        {"a byte at a time", {1, 1, 1, 1, 1, 1, 1, 1, 1, 1}, 10, 0},
        {"interrupted before and between", {-EINTR, 4, -EINTR, -EINTR, 6}, 10, 0},
        {"disk full after some", {3, -ENOSPC}, 3, ENOSPC},
        {"file-size limit after some", {7, -EFBIG}, 7, EFBIG},
        {"a write that takes nothing", {5, 0}, 5, 0},
        {"refused at once", {-EIO}, -1, EIO},
    };
    host.file_io = &scripted_calls;
    for (const auto& c : cases) {
        disk = ScriptedDisk{};
        disk.steps = c.steps;
        // Cleared so that the case with result 5 and error 0 can show that a write taking nothing
        // leaves errno alone.
        errno = 0;
        EXPECT_EQ(fio_write(3, text.data(), text.size()), c.result) << c.name;
        // What reached the disk must be the front of the text, as long as the count returned: the
        // steps 3, -ENOSPC leave "012" and return 3, while a refusal at once leaves nothing and
        // returns -1.
        EXPECT_EQ(disk.written, text.substr(0, c.result < 0 ? 0 : static_cast<size_t>(c.result))) << c.name;
        if (c.result != 10) {
            EXPECT_EQ(errno, c.error) << c.name;
        }
        disk = ScriptedDisk{};
        disk.steps = c.steps;
        EXPECT_EQ(fio_write_all(3, text.data(), text.size()), c.result == 10) << c.name;
        if (c.result != 10) {
            // The steps 5, 0 set no errno, so fio_write_all() has to supply ENOSPC itself.
            EXPECT_EQ(errno, c.error != 0 ? c.error : ENOSPC) << c.name;  // a reason, never a stale one
        }
    }
}

TEST_F(FileIo, WritesAtAnOffsetAimEachPieceWhereThePreviousEnded) {
    host.file_io = &scripted_calls;
    // Two bytes go to 1000, the attempt at 1002 is interrupted and made again there, three bytes
    // bring the offset to 1005, and five finish the text.
    disk.steps = {2, -EINTR, 3, 5};
    EXPECT_EQ(fio_write_at(3, 1000, "0123456789", 10), 10);
    EXPECT_EQ(disk.written, "0123456789");
    EXPECT_EQ(disk.offsets, (std::vector<uint64_t>{1000, 1002, 1002, 1005}));
}

TEST_F(FileIo, TemporaryFilesAreNewOwnerOnlyFilesBesideTheTarget) {
    const std::string target = dir / "QUIB.QST";
    char first[256], second[256];
    // Both files exist at once for one target and one prefix, so their names can differ only in
    // the part made up for each.
    int a = fio_temp_create(target.c_str(), ".tmp-", first, sizeof first);
    int b = fio_temp_create(target.c_str(), ".tmp-", second, sizeof second);
    ASSERT_GE(a, 0);
    ASSERT_GE(b, 0);
    close(a);
    close(b);
    EXPECT_STRNE(first, second);
    for (const char* temp : {first, second}) {
        std::string name = std::filesystem::path(temp).filename();
        ASSERT_EQ(name.size(), strlen("QUIB.QST.tmp-XXXXXX")) << name;
        EXPECT_EQ(name.rfind("QUIB.QST.tmp-", 0), 0u) << name;
        EXPECT_EQ(mode(name), 0600u) << name;
    }
    // Too small with any directory in front: QUIB.QST, the dot, six characters and the closing
    // zero already fill 16 bytes. The old text shows that a refused call empties the buffer, so a
    // caller cannot go on with a stale name.
    char small[16] = "untouched";
    errno = 0;
    EXPECT_EQ(fio_temp_create(target.c_str(), ".", small, sizeof small), -1);
    EXPECT_EQ(errno, ENAMETOOLONG);
    EXPECT_STREQ(small, "");
}

// A sealed file takes a plain target's mode; a link in the target's place
// lends nothing, and with no plain target the caller's choice applies.
TEST_F(FileIo, SealedFilesTakeThePlainTargetsModeOrTheCallersChoice) {
    fixture::write_file(dir / "plain", "old");
    chmod((dir / "plain").c_str(), 0640);
    fixture::write_file(dir / "victim", "x");
    // 0666 is in no expected result, so a seal that followed the link to this file would show.
    chmod((dir / "victim").c_str(), 0666);
    ASSERT_EQ(symlink((dir / "victim").c_str(), (dir / "link").c_str()), 0);
    // Fixed so the expected mode does not depend on who runs the tests: 0666 without the bits of
    // 022 is 0644. The mask belongs to the whole process, hence its return at the end.
    const mode_t mask = umask(022);
    const struct {
        const char* target;
        FioNewMode when_none;
        mode_t mode;
    } cases[] = {
        {"plain", FIO_NEW_PRIVATE, 0640}, {"plain", FIO_NEW_UMASK, 0640},
        {"missing", FIO_NEW_PRIVATE, 0600}, {"missing", FIO_NEW_UMASK, 0644},
        {"link", FIO_NEW_PRIVATE, 0600}, {"link", FIO_NEW_UMASK, 0644},
    };
    for (const auto& c : cases) {
        char temp[256];
        int fd = fio_temp_create((dir / c.target).c_str(), ".", temp, sizeof temp);
        ASSERT_GE(fd, 0);
        // The file starts as 0600, so 0640 and 0644 can come only from the seal. Where the target
        // is a plain file, the caller's choice makes no difference.
        ASSERT_TRUE(fio_temp_seal(fd, (dir / c.target).c_str(), c.when_none)) << c.target;
        struct stat st {};
        ASSERT_EQ(stat(temp, &st), 0);
        EXPECT_EQ(st.st_mode & 07777, c.mode) << c.target << " " << static_cast<int>(c.when_none);
        unlink(temp);
    }
    umask(mask);
}

TEST_F(FileIo, ACommitSyncsTheFileRenamesItAndThenSyncsTheDirectory) {
    const std::string target = dir / "DOOR.SYS";
    fixture::write_file(target, "old\r\n");
    char temp[256];
    int fd = fio_temp_create(target.c_str(), ".", temp, sizeof temp);
    ASSERT_GE(fd, 0);
    ASSERT_TRUE(fio_write_all(fd, "new\r\n", 5));
    close(fd);
    // Swapped in only now, so `calls` holds the commit's own steps and not those of the creation
    // and the write.
    host.file_io = &recorded_calls;
    ASSERT_TRUE(fio_temp_commit(temp, target.c_str(), FIO_NEW_PRIVATE));
    // The order matters after a crash: the contents are synced before the target's name points at
    // them, and the directory last, since it holds the rename.
    EXPECT_EQ(calls, (std::vector<std::string>{"sync", "rename " + std::string(temp) + " " + target,
                                               "sync directory " + dir.path}));
    EXPECT_EQ(fixture::read_file(target), "new\r\n");
    EXPECT_EQ(names(), std::vector<std::string>{"DOOR.SYS"});
}

TEST_F(FileIo, AFailedRenameLeavesTheTargetAndNoTemporaryFile) {
    const std::string target = dir / "DOOR.SYS";
    fixture::write_file(target, "old\r\n");
    char temp[256];
    int fd = fio_temp_create(target.c_str(), ".", temp, sizeof temp);
    ASSERT_GE(fd, 0);
    ASSERT_TRUE(fio_write_all(fd, "new\r\n", 5));
    close(fd);
    host.file_io = &recorded_calls;
    fail_rename = true;
    // The commit cleans up after itself: unlike fio_temp_install() below, it removes the temporary
    // file when the rename fails.
    EXPECT_FALSE(fio_temp_commit(temp, target.c_str(), FIO_NEW_PRIVATE));
    EXPECT_EQ(errno, EXDEV);  // the rename's reason, not the clean-up's
    EXPECT_EQ(calls.back(), "sync directory " + dir.path);  // the removal lasts too
    EXPECT_EQ(fixture::read_file(target), "old\r\n");
    EXPECT_EQ(names(), std::vector<std::string>{"DOOR.SYS"});
}

// quib-admin's two steps: the rename that fails leaves the prepared file
// for its caller (the change file names it); a removal syncs the directory.
TEST_F(FileIo, AnInstallThatFailsKeepsTheTemporaryFileForItsCaller) {
    const std::string target = dir / "QUIB.QST";
    char temp[256];
    int fd = fio_temp_create(target.c_str(), ".tmp-", temp, sizeof temp);
    ASSERT_GE(fd, 0);
    ASSERT_TRUE(fio_temp_seal(fd, target.c_str(), FIO_NEW_UMASK));
    host.file_io = &recorded_calls;
    fail_rename = true;
    EXPECT_FALSE(fio_temp_install(temp, target.c_str()));
    EXPECT_EQ(names(), std::vector<std::string>{std::filesystem::path(temp).filename()});
    EXPECT_TRUE(fio_temp_remove(temp));
    // No directory sync follows the failed rename, which changed nothing; the one listed belongs
    // to the removal.
    EXPECT_EQ(calls, (std::vector<std::string>{"rename " + std::string(temp) + " " + target,
                                               "remove " + std::string(temp), "sync directory " + dir.path}));
    EXPECT_TRUE(names().empty());
}

}  // namespace

namespace {

// Only a regular file of the owner's, not a link, with one name, may be
// acted on; the verdict and its words for everything else a directory can
// hold. (Another user's file needs root to make.)
TEST_F(FileIo, OnlyARegularFileOfTheOwnersWithOneNameMayBeActedOn) {
    const uint32_t me = fio_own_user();
    fixture::write_file(dir / "mine", "x");
    fixture::write_file(dir / "linked", "x");
    // Both names now lead to one file with a link count of 2, so neither would pass as a file with
    // one name.
    ASSERT_EQ(::link((dir / "linked").c_str(), (dir / "second").c_str()), 0);
    // It points at `mine`, which passes by itself, so a check that followed the link would answer
    // FIO_MAY_ACT.
    ASSERT_EQ(::symlink("mine", (dir / "link").c_str()), 0);
    ASSERT_EQ(::mkdir((dir / "sub").c_str(), 0755), 0);
    ASSERT_EQ(::mkfifo((dir / "fifo").c_str(), 0644), 0);
    const bool root = me == 0;
    if (root) {
        fixture::write_file(dir / "theirs", "x");
        ASSERT_EQ(::chown((dir / "theirs").c_str(), 65534, 65534), 0);
    }
    struct Case {
        const char* name;
        int verdict;
        const char* why;
    } cases[] = {
        {"mine", FIO_MAY_ACT, ""},
        {"none", FIO_MISSING, ""},
        {"linked", FIO_LINKED, "a file with 2 names (a hard link to it was made)"},
        {"link", FIO_SYMLINK, "a symbolic link (never followed)"},
        {"sub", FIO_NOT_REGULAR, "not a regular file"},
        {"fifo", FIO_NOT_REGULAR, "not a regular file"},
        {"theirs", FIO_FOREIGN, "owned by user 65534"},
    };
    for (const Case& c : cases) {
        if (std::string(c.name) == "theirs" && !root) continue;
        FioFound found;
        EXPECT_EQ(fio_may_act_on((dir / c.name).c_str(), me, &found), c.verdict) << c.name;
        char why[256];
        fio_why_not(found, me, "the data files' owner", why, sizeof why);
        // Only the start of the words is compared, so the empty text of the first two cases
        // matches anything.
        EXPECT_EQ(std::string(why).rfind(c.why, 0), 0u) << c.name << ": " << why;
        DoorFoundFile pub{};
        EXPECT_EQ(door_file_may_act_on((dir / c.name).c_str(), me, &pub), c.verdict) << c.name;
    }
    if (root) {
        FioFound found;
        fio_may_act_on((dir / "theirs").c_str(), 0, &found);
        char why[256];
        fio_why_not(found, 0, "the data files' owner", why, sizeof why);
        EXPECT_NE(std::string(why).find(", not by user 0 (root), the data files' owner"), std::string::npos) << why;
        // The verdict depends on the owner passed in, not on who runs the test: the same file is
        // foreign to user 0 and may be acted on for 65534. Null is accepted where the details are
        // not wanted.
        EXPECT_EQ(fio_may_act_on((dir / "theirs").c_str(), 65534, nullptr), FIO_MAY_ACT);  // theirs to act on
    } else {
        // GTEST_SKIP returns from the test, so it comes last, after the other verdicts have been
        // checked.
        GTEST_SKIP() << "another user's file needs root to make (the other verdicts were checked)";
    }
}

}  // namespace
