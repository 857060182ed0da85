// The fake kit table of the voting door's tests.
#include <gtest/gtest.h>

#include "tests/support/fake_app_io.h"

#include <cctype>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <sstream>
#include <ctime>
#include <unistd.h>

#include "app/quib.h"
#include "app/records.h"
#include "kit/platform/host.h"
#include "kit/tessaline.h"
#include "tests/support/fakes.h"

namespace fake_io {
namespace {

// Runs the voting door without a terminal: input calls draw keys from one script, output calls
// append to one transcript, and sleeps and kernel passes are counted so that a test can hook an
// action onto a chosen one. All of it lives in this single state, which install() clears, so
// scripts, actions and settings have to be given after it. When the script runs dry or the door
// exits, an exception unwinds the application back to the test. AppTest puts this table in place
// and moves into a scratch directory, where the record helpers read and write the data files.
struct State {
    std::string keys;
    size_t next = 0;
    std::string sent;
    size_t taken = 0;
    std::vector<std::string> printed;
    std::vector<std::string> log;
    int kernel = 0;
    int pages = 0;
    char hotkey = 0;
    bool real_sleep = false;
    std::vector<std::pair<size_t, std::function<void()>>> actions;
    int sleeps = 0;
    int sleep_action_at = -1;
    std::function<void()> sleep_action;
    int kernel_action_at = -1;
    std::function<void()> kernel_action;
} state;

// Actions run before the check for the end of the script, so one set at the index just past the
// last key still fires, and may type more keys to keep the run going. An action must not call
// before_key, because growing the list would break this loop.
char next_key() {
    for (auto& a : state.actions)
        if (a.first == state.next && a.second) {
            // Taken out and cleared before the call, so an action that itself leads to another key
            // read does not start again.
            auto action = std::move(a.second);
            a.second = nullptr;
            action();
        }
    if (state.next >= state.keys.size()) throw ScriptEnd{};
    return state.keys[state.next++];
}

void f_print(const char* text) {
    state.printed.emplace_back(text);
    state.sent += text;
}
void f_text(const char* bytes, size_t count) { state.sent.append(bytes, count); }
void f_clr_scr() { state.sent += "<CLS>"; }
void f_repeat(char ch, uint8_t count) { state.sent.append(count, ch); }
char f_get_key(bool) { return next_key(); }
// Keys that match nothing are consumed silently, and the answer comes back as spelled in `keys`:
// with "YN" and the script "xy", the x is skipped and 'Y' is returned.
char f_get_answer(const char* keys) {
    for (;;) {
        char c = static_cast<char>(tolower(static_cast<unsigned char>(next_key())));
        for (const char* k = keys; *k; ++k)
            if (tolower(static_cast<unsigned char>(*k)) == c) return *k;
    }
}
// The buffer needs max + 1 bytes, since the closing null is not counted in max. With max 3 and the
// keys "abcd\b\r", the d is dropped without echo, the backspace takes the c, and the result is
// "ab".
void f_input_str(char* buffer, int max, unsigned char low, unsigned char high) {
    int count = 0;
    for (;;) {
        char c = next_key();
        if (c == '\r' || c == '\n') {
            buffer[count] = '\0';
            state.sent += "\n\r";
            return;
        }
        if (c == '\b') {
            if (count > 0) {
                --count;
                state.sent += "\b \b";
            }
            continue;
        }
        auto u = static_cast<unsigned char>(c);
        if (u >= low && u <= high && count < max) {
            buffer[count++] = c;
            state.sent += c;
        }
    }
}
void f_page() { ++state.pages; }
char f_hotkey_menu(const char*, const char*, bool) { return state.hotkey; }
bool f_log_write(const char* text) {
    state.log.emplace_back(text);
    return true;
}
void f_kernel() {
    ++state.kernel;
    // Passes are counted from install(), not from the moment the action was set, and the match is
    // exact: a count that has already gone by does not fire.
    if (state.kernel == state.kernel_action_at && state.kernel_action) {
        auto action = std::move(state.kernel_action);
        state.kernel_action = nullptr;
        action();
    }
}
void f_sleep(uint32_t ms) {
    ++state.sleeps;
    if (state.sleeps == state.sleep_action_at && state.sleep_action) {
        // Clearing the slot first lets the action set up a later one through after_sleeps without
        // it being wiped afterwards.
        auto action = std::move(state.sleep_action);
        state.sleep_action = nullptr;
        action();
    }
    if (state.real_sleep) {
        timespec ts{0, static_cast<long>(ms) * 1000000L};
        nanosleep(&ts, nullptr);
    } else {
        // Even a sleep of 0 moves the clock, by 55 ms, so a loop that polls for a deadline with
        // zero sleeps still reaches it.
        fake::clock_advance_ms(ms == 0 ? 55 : ms);
    }
}
void f_exit(int errorlevel, bool hangup) { throw Exit{errorlevel, hangup}; }
int64_t f_now() { return host.clock->now(); }

// The entries are positional and must keep the order of the members of IoOps. The three wait
// entries are filled in only in the copy made below.
const IoOps fake_ops{f_print,  f_text,        f_clr_scr,   f_repeat, f_get_answer,
                     f_input_str, f_get_key,  f_page,      f_hotkey_menu, f_log_write,
                     f_kernel, f_sleep,       f_exit,      f_now};

// The fake table with the kit's own waits for a held data file.
IoOps with_kit_waits() {
    IoOps ops = fake_ops;
    ops.wait_begin = [](const char* name) { return door_shared_wait_begin(name, true); };
    ops.wait_step = door_shared_wait_step;
    ops.wait_end = door_shared_wait_end;
    return ops;
}
// Copied from fake_ops, which is defined earlier in the same file and is therefore initialised
// first.
const IoOps kit_wait_ops = with_kit_waits();

}  // namespace

void install() {
    state = State{};
    io = &fake_ops;
}
// Comes after install(), which would put the plain table back.
void use_kit_waits() { io = &kit_wait_ops; }
void after_kernel_passes(int count, std::function<void()> action) {
    state.kernel_action_at = count;
    state.kernel_action = std::move(action);
}
void type(const std::string& keys) { state.keys += keys; }
// Keys left over from an earlier run are read before the new ones. Only ScriptEnd is caught here;
// an Exit passes through to the test.
bool play(void (*entry)(), const std::string& keys) {
    type(keys);
    try {
        entry();
    } catch (ScriptEnd&) {
        return false;
    }
    return true;
}
const std::string& sent() { return state.sent; }
// Moves only its own mark, so sent() still returns the whole transcript afterwards.
std::string take() {
    std::string s = state.sent.substr(state.taken);
    state.taken = state.sent.size();
    return s;
}
const std::vector<std::string>& printed() { return state.printed; }
std::vector<std::string>& log_lines() { return state.log; }
int kernel_passes() { return state.kernel; }
int pages() { return state.pages; }
void set_hotkey_result(char key) { state.hotkey = key; }
void before_key(size_t index, std::function<void()> action) {
    state.actions.emplace_back(index, std::move(action));
}
void after_sleeps(int count, std::function<void()> action) {
    state.sleep_action_at = count;
    state.sleep_action = std::move(action);
}
int sleeps() { return state.sleeps; }
void use_real_sleep() { state.real_sleep = true; }

}  // namespace fake_io

void AppTest::SetUp() {
    kit_reset();
    fake::clock_install();
    fake::link_install();
    quib_reset();
    fake_io::install();
    str_copy(door_control.user_name, "Ada Lovelace");
    door_control.user_ansi = true;
    door_control.time_left = 42;
    char cwd[4096];
    ASSERT_NE(getcwd(cwd, sizeof cwd), nullptr);
    // Kept before the change of directory, because TearDown needs it to find the way back.
    old_dir_ = cwd;
    char templ[] = "/tmp/quib-test-XXXXXX";
    ASSERT_NE(mkdtemp(templ), nullptr);
    dir_ = templ;
    ASSERT_EQ(chdir(dir_.c_str()), 0);
}

void AppTest::TearDown() {
    // The scratch directory is left before it is removed; if the way back fails, nothing is
    // deleted.
    if (chdir(old_dir_.c_str()) != 0) return;
    std::string cmd = "rm -rf '" + dir_ + "'";
    if (system(cmd.c_str()) != 0) ADD_FAILURE() << "cannot remove " << dir_;
}

std::string read_file(const char* name) {
    std::ifstream in(name, std::ios::binary);
    std::stringstream ss;
    ss << in.rdbuf();
    return ss.str();
}

void write_file(const char* name, const std::string& bytes) {
    std::ofstream out(name, std::ios::binary | std::ios::trunc);
    out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
}

QuestionRecord make_question(const std::string& text, const std::vector<std::string>& answers,
                             const std::vector<int>& votes, bool add_allowed) {
    QuestionRecord r{};
    // Text longer than the field is cut and then has no closing null; shorter text is followed by
    // the zeros from r{}.
    memcpy(r.question, text.data(), std::min(text.size(), sizeof r.question));
    r.answer_count = static_cast<int32_t>(answers.size());
    for (size_t i = 0; i < answers.size() && i < MAX_ANSWERS; ++i)
        memcpy(r.answers[i], answers[i].data(), std::min(answers[i].size(), sizeof r.answers[i]));
    for (size_t i = 0; i < votes.size() && i < MAX_ANSWERS; ++i) {
        r.votes[i] = votes[i];
        r.total_votes += votes[i];
    }
    r.add_allowed = add_allowed ? 1 : 0;
    // 12 is the length of the name without its null; the zeroed record supplies the rest.
    memcpy(r.creator, "Grace Hopper", 12);
    r.created = 116125432;
    return r;
}

std::string encode_question(const QuestionRecord& record) {
    uint8_t bytes[QUESTION_RECORD_SIZE];
    record_question_encode(&record, bytes);
    return std::string(reinterpret_cast<char*>(bytes), sizeof bytes);
}

// The bytes must hold at least index + 1 whole records, as no length is checked.
QuestionRecord decode_question(const std::string& bytes, int index) {
    QuestionRecord r{};
    record_question_decode(reinterpret_cast<const uint8_t*>(bytes.data()) + index * QUESTION_RECORD_SIZE, &r);
    return r;
}

// The name must fit in NAME_SIZE, because the flags start right after it: flags {0, 3} set the
// bytes at NAME_SIZE and NAME_SIZE + 3.
std::string voter_bytes(const std::string& name, const std::vector<int>& flags) {
    std::string bytes(VOTER_RECORD_SIZE, '\0');
    memcpy(bytes.data(), name.data(), name.size());
    for (int f : flags) bytes[NAME_SIZE + f] = 1;
    return bytes;
}

// The texts count from 1 but the records from 0, so "Question 3" is decode_question's index 2.
void write_questions(int n) {
    std::string all;
    for (int i = 1; i <= n; ++i) all += encode_question(make_question("Question " + std::to_string(i), {"Yes", "No"}));
    write_file("QUIB.QST", all);
}
