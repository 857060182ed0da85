// Sysop chat: colours of the two sides, word wrap at the 76th character,
// backspace, Esc from either side, and the hooks.
#include <string>

#include "kit/screen/screen.h"
#include "kit/sysop/chat.h"
#include "kit/tessaline.h"
#include "tests/support/kernel_fixture.h"

namespace {

// Hook state for the cancel test.
struct HookLog {
    // Counts of the two hook calls, and whether the hook before chat should call it off.
    int before = 0;
    int after = 0;
    bool cancel = false;
} hooks;

void before_chat() {
    ++hooks.before;
    // Clearing chat_active is how a hook cancels the chat: chat_run looks at it again after the
    // hook.
    if (hooks.cancel) door_control.chat_active = false;
}

void after_chat() {
    ++hooks.after;
}

// A remote ANSI session with short prompts in place of the long ones, so the tests can search for
// them in what was sent.
class ChatTest : public KernelTest {
protected:
    void SetUp() override {
        KernelTest::SetUp();
        scr_init();
        scr_window(1, 1, 80, 23);
        fake::kernel_go_remote();
        DoorControl& dc = door_control;
        dc.user_ansi = true;
        dc.colour_chat_sysop = 0x0C;
        dc.colour_chat_user = 0x0F;
        dc.current_attrib = 0x07;
        dc.prompt_chat_start = "[start]";
        dc.prompt_chat_ended = "[end]";
        dc.hook_before_chat = before_chat;
        dc.hook_after_chat = after_chat;
        hooks = HookLog{};
        // Throws away what going remote may have sent, so each test sees the output of its own
        // chat only.
        fake::link_take_sent();
    }
    // Runs chat on what the caller typed; once all of it has been taken,
    // a kernel hook ends chat as the sysop's chat key would.
    std::string chat_with(const std::string& caller) {
        // All input is waiting before chat begins, and chat_run returns only when something clears
        // chat_active. The hook therefore has to be in place before the call.
        fake::link_feed(caller);
        door_control.hook_kernel = end_when_idle;
        door_control.chat_active = true;
        chat_run();
        door_control.hook_kernel = nullptr;
        return fake::link_take_sent();
    }
    static void end_when_idle() {
        // Both places must be empty: a character may have left the link and still sit in the
        // queue, and ending then would lose it.
        if (!queue_has_event(kit_state.input_queue) && fake::link_input_left() == 0)
            door_control.chat_active = false;
    }
};

TEST_F(ChatTest, ColoursSwitchBetweenSides) {
    std::string sent = chat_with("hi");
    // Sysop colour for the start prompt, caller colour before "hi".
    EXPECT_NE(sent.find("\x1b[1;31m[start]"), std::string::npos) << sent;
    // Looks for a colour sequence somewhere before the caller's first character.
    size_t hi = sent.find("hi");
    ASSERT_NE(hi, std::string::npos);
    EXPECT_NE(sent.rfind("\x1b[", hi), std::string::npos);
    EXPECT_EQ(hooks.before, 1);
    EXPECT_EQ(hooks.after, 1);
    EXPECT_NE(sent.find("[end]"), std::string::npos);
    EXPECT_FALSE(door_control.chat_active);
}

// With no space in the line there is no word to carry over, so the 77th character just starts a
// new line.
TEST_F(ChatTest, SeventySixCharactersWithoutASpaceBreakPlainly) {
    std::string sent = chat_with(std::string(76, 'a') + "b");
    EXPECT_NE(sent.find(std::string(76, 'a') + "\n\rb"), std::string::npos);
}

// 70 + 1 + 5 = 76, so the line is full at the "o". Five backspaces, five blanks and five letters
// on the next line move the word, and "yz" joins it.
TEST_F(ChatTest, LastWordMovesToTheNextLine) {
    std::string line = std::string(70, 'x') + " " + "hello";  // "hello" is characters 72-76
    std::string sent = chat_with(line + "yz");
    EXPECT_NE(sent.find("hello\b\b\b\b\b     \n\rhelloyz"), std::string::npos) << sent;
}

// The full line ends in a space, so no unfinished word has to be moved and nothing is erased.
TEST_F(ChatTest, SpaceAsTheSeventySixthCharacterBreaksPlainly) {
    std::string sent = chat_with(std::string(75, 'x') + " z");
    EXPECT_NE(sent.find(std::string(75, 'x') + " \n\rz"), std::string::npos);
}

// The leading backspace is echoed although the line is still empty. Enter goes out as line feed,
// then carriage return.
TEST_F(ChatTest, BackspaceAndCarriageReturn) {
    std::string sent = chat_with("\bab\b\rc");
    EXPECT_NE(sent.find("\b \bab\b \b\n\rc"), std::string::npos) << sent;
}

TEST_F(ChatTest, DelErasesAsBackspaceDoesAndIsNeverEchoed) {
    // The literal is split because c is a hex digit and would otherwise be read as part of the
    // escape.
    std::string sent = chat_with("ab\x7f" "c");
    EXPECT_NE(sent.find("ab\b \bc"), std::string::npos) << sent;
    EXPECT_EQ(sent.find('\x7f'), std::string::npos) << sent;
}

// The "b" after Esc still arrives, which shows that the chat went on.
TEST_F(ChatTest, CallersEscIsIgnored) {
    std::string sent = chat_with("a\x1b" "b");
    EXPECT_NE(sent.find("ab"), std::string::npos);
}

// A cancelled chat leaves out the start prompt but not the end prompt or the second hook, so
// whatever the first hook set up can be undone there.
TEST_F(ChatTest, BeforeChatHookThatCancelsStillRunsTheEnd) {
    hooks.cancel = true;
    door_control.chat_active = true;
    chat_run();
    std::string sent = fake::link_take_sent();
    EXPECT_EQ(sent.find("[start]"), std::string::npos);
    EXPECT_NE(sent.find("[end]"), std::string::npos);
    EXPECT_EQ(hooks.after, 1);
    EXPECT_FALSE(door_control.chat_active);
}

TEST_F(ChatTest, ChatAnswersARunningPage) {
    kit_state.page_answered = false;
    door_control.user_wants_chat = true;
    // Makes chat_run return at once, as no input or kernel hook would end it here. The page counts
    // as answered even so.
    hooks.cancel = true;
    chat_run();
    EXPECT_TRUE(kit_state.page_answered);
    EXPECT_FALSE(door_control.user_wants_chat);
}

}  // namespace
