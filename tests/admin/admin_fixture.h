// Shared set-up of the quib-admin tests: a scratch directory with small
// data files, a stand-in for the tool's host services (a clock that jumps,
// a disk that fails, a terminal that answers), and one-call runs of the
// command line.
#pragma once

#include <functional>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "app/records.h"
#include "tests/support/dropfile_fixtures.h"

namespace admin_fake {

// What the fake host does; reset by the fixture.
struct Settings {
    bool terminal{false};      // stdin_is_terminal
    bool answer_yes{false};    // what confirm answers
    bool fail_replace{false};  // writing any new file fails (a full disk)
    std::string fail_name;     // writing only the file whose path ends so fails
    std::string fail_commit_name;  // renaming in only the file whose path ends so fails
    std::function<void()> on_commit;  // runs before each new file is renamed in
    std::vector<std::string> asked;  // the confirmation questions
    std::function<void()> on_confirm;  // runs while the question is asked
    int waits{0};  // queued lock waits
    bool read_only{false};  // the user may write nothing (may_write answers no)
    std::string fail_discard_name;  // removing only the file whose path ends so fails (EACCES)
};
Settings& settings();

}  // namespace admin_fake

// Result of one command line.
struct AdminResult {
    int status;
    std::string out;
    std::string err;
};

class AdminTest : public ::testing::Test {
protected:
    void SetUp() override;
    void TearDown() override;
    // Runs quib-admin with -d on the scratch directory (ASCII terminal
    // unless `utf8`).
    AdminResult run(std::vector<std::string> args, bool utf8 = false);
    std::string path(const std::string& name) const { return dir_ / name; }
    std::string qst() const { return fixture::read_file(path("QUIB.QST")); }
    std::string usr() const { return fixture::read_file(path("QUIB.USR")); }
    void write_qst(const std::string& bytes) { fixture::write_file(path("QUIB.QST"), bytes); }
    void write_usr(const std::string& bytes) { fixture::write_file(path("QUIB.USR"), bytes); }
    fixture::TempDir dir_;
};
