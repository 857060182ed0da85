// A stand-in for the kit as the voting door sees it (its IoOps table): the
// caller's keys come from a script, everything sent is recorded, door_exit
// and a script that runs dry end the run with an exception the test catches.
#pragma once

#include <functional>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "app/io.h"
#include "app/records.h"

namespace fake_io {

// Thrown by the fake door_exit.
struct Exit {
    int errorlevel;
    bool hangup;
};
// Thrown when the application waits for a key the script does not have.
struct ScriptEnd {};

// Installs the fake table (and resets what it recorded).
void install();
// Keys the caller will type, as one stream (door_input_str lines end in \r).
void type(const std::string& keys);
// Types the keys and runs one menu entry; true when it returned, false when
// it waited for a key the script does not have.
bool play(void (*entry)(), const std::string& keys);
// Everything sent: io_printf texts as given (colour names included), caller
// texts, door_repeat runs expanded, "<CLS>" for a screen clear, and the echo
// of door_input_str.
const std::string& sent();
// Sent since the last call.
std::string take();
// Every text handed to door_printf, one entry per call.
const std::vector<std::string>& printed();
std::vector<std::string>& log_lines();
int kernel_passes();
int pages();
// What the fake door_hotkey_menu returns (0: no display file).
void set_hotkey_result(char key);
// Runs `action` just before key number `index` (0-based) of the script is
// handed out: lets a test change the files while the caller types.
void before_key(size_t index, std::function<void()> action);
// Runs `action` once, after the door's sleep number `count` between two
// attempts of an open (a holder lets go while the door waits).
void after_sleeps(int count, std::function<void()> action);
int sleeps();
// Sleeps for real (multi-process tests) instead of moving the fake clock.
void use_real_sleep();
// A held data file is waited for by the kit's own waits (one lock request,
// door_shared_wait_begin, _step, _end) instead of sleeps between attempts.
void use_kit_waits();
// Runs `action` once, in the kernel pass number `count`.
void after_kernel_passes(int count, std::function<void()> action);

}  // namespace fake_io

// Fixture: kit reset with the fake clock and link, the fake door table, the
// application state reset, a fresh empty working directory, a caller.
class AppTest : public ::testing::Test {
protected:
    void SetUp() override;
    void TearDown() override;
    std::string dir_;
    std::string old_dir_;
};

// Test helpers on the data files of the working directory.
std::string read_file(const char* name);
void write_file(const char* name, const std::string& bytes);
// A question record with the given texts and votes (total = sum).
QuestionRecord make_question(const std::string& text, const std::vector<std::string>& answers,
                             const std::vector<int>& votes = {}, bool add_allowed = false);
std::string encode_question(const QuestionRecord& record);
QuestionRecord decode_question(const std::string& bytes, int index = 0);
// A voter record's bytes: the name and the flag bytes set to 1.
std::string voter_bytes(const std::string& name, const std::vector<int>& flags = {});
// Writes n questions "Question 1".."Question n" with answers Yes/No.
void write_questions(int n);
