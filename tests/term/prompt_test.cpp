// Prompted input and paging over the fake connection and clock.
#include <cstdlib>
#include <ctime>
#include <string>
#include <vector>

#include "kit/tessaline.h"
#include "kit/platform/host.h"
#include "kit/screen/screen.h"
#include "tests/support/kernel_fixture.h"

namespace {

// Sets up a remote caller with fixed prompt texts, keys and paging hours. The tests compare whole
// strings and count offsets into these texts, so changing a prompt here means changing the
// expected output as well.
struct PromptTest : KernelTest {
    void SetUp() override {
        KernelTest::SetUp();
        ASSERT_EQ(scr_init(), 0);
        fake::kernel_go_remote();
        DoorControl& dc = door_control;
        // Plain text and an unknown colour keep sequences out of the expected strings. The test
        // that is about colours turns ANSI on itself.
        dc.user_ansi = false;
        dc.current_attrib = -1;
        dc.prompt_chat_reason = "               Why would you like to chat? (Blank line to cancel)\n\r";
        dc.prompt_sysop_unavailable = "\n\rSorry, the system operator is not available at this time.\n\r";
        dc.prompt_paging = "\n\rPaging system operator for chat";
        dc.prompt_no_response = " No response.\n\r\n\r";
        dc.prompt_press_enter = "Press [Enter] to continue";
        dc.prompt_continue = "Continue? [Y/n/=]";
        dc.key_continue_yes = 'y';
        dc.key_continue_no = 'n';
        dc.key_continue_nonstop = '=';
        // Mode 2 goes by the hours below, which are minutes after midnight: 22 * 60 = 1320 and 6 *
        // 60 = 360. The start is later than the end, so the span runs across midnight. Mode 0
        // refuses pages and mode 1 accepts them at any hour.
        dc.page_mode = 2;
        dc.page_start = 1320;  // 22:00
        dc.page_end = 360;     // 06:00
        dc.page_duration = 15;
        dc.page_status_page = -1;
        dc.inactivity_timeout = 0;
        // The paging hours are compared with local time, so the zone is fixed; otherwise the
        // results would depend on the machine. tzset makes the C library take up the new value.
        setenv("TZ", "UTC", 1);
        tzset();
    }
    // Takes the bytes away as it reads them, so a second call returns just what came after the
    // first.
    static std::string sent() { return fake::link_take_sent(); }
    // Sets the calendar clock to hh:mm UTC on a fixed day.
    static void at(int hour, int minute) {
        // The base is a whole number of 86400-second days, thus midnight UTC, and the offset is
        // the time of day: 23:30 adds 84600 seconds.
        fake::clock_set_now(1700006400 + hour * 3600 + minute * 60);
        kern_init();  // the kernel's clocks start at the new time
    }
    static size_t count(const std::string& s, char c) {
        size_t n = 0;
        for (char x : s) n += x == c;
        return n;
    }
};

}  // namespace

// Letters match in either case, but the answer comes back as the set spells it: typed y gives 'Y'
// from "YN", and typed E gives 'e' from "eh". The x, q and 1 in front are read and dropped without
// an echo.
TEST_F(PromptTest, GetAnswerIgnoresOtherKeysAndAnswersAsTheSetWritesIt) {
    fake::link_feed("xq1y");
    EXPECT_EQ(door_get_answer("YN"), 'Y');
    fake::link_feed("N");
    EXPECT_EQ(door_get_answer("YN"), 'N');
    fake::link_feed("E");
    EXPECT_EQ(door_get_answer("eh"), 'e');
    EXPECT_EQ(sent(), "");  // nothing echoed
}

// The sysop's extended keys (from his keyboard or a console) answer no
// prompt for the caller: PgDn's scan code is 'Q', Del's 'S', Ins's 'R'.
TEST_F(PromptTest, TheSysopsExtendedKeysAnswerNoPrompt) {
    // The sysop's keys are queued first, then the caller's.
    auto sysop_then_caller = [](const char* caller) {
        fake::kernel_type_local("\x1b[6~\x1b[3~\x1b[2~");
        // This pass moves the sysop's keys into the queue before the caller's bytes are there to
        // be read, which fixes the order.
        door_kernel();
        fake::link_feed(caller);
    };
    sysop_then_caller("s");
    // PgDn is first in the queue, so if its scan code counted as a letter the answer would be 'Q'.
    // The other two keys are in the set for the same reason.
    EXPECT_EQ(door_get_answer("QRS"), 'S');
    EXPECT_FALSE(door_control.last_key_local);

    char buffer[8];
    sysop_then_caller("a\r");
    door_input_str(buffer, 5, ' ', 0xFF);
    EXPECT_STREQ(buffer, "a");

    uint8_t pausing = 1;
    sysop_then_caller("y");  // Del's 'S' would stop the caller's listing
    EXPECT_EQ(door_page_pause(&pausing), 0);
    // The ignored keys were taken out of the queue, not left behind for the next prompt.
    EXPECT_FALSE(queue_has_event(kit_state.input_queue));
}

// With `exit_returns`, a prompt whose wait ended the session returns at
// once instead of starting the kit again for its next key.
TEST_F(PromptTest, APromptReturnsWhenItsWaitEndedTheSession) {
    door_control.exit_returns = true;
    // Starting the kit again would reach this hook, and the abort turns that into a failure that
    // can't be missed.
    door_control.drop_file_missing_hook = [] { std::abort(); };  // the kit started again
    // The line drops before the prompt starts, so it is the prompt's own wait that finds the
    // carrier gone and ends the session. The 0 it returns is in no answer set.
    fake::link_hang_up();
    EXPECT_EQ(door_get_answer("YN"), 0);
    EXPECT_FALSE(kit_state.kit_initialised);
    EXPECT_EQ(door_exit_reason(), EXIT_CARRIER_LOST);
}

// max counts characters without the terminator, so a limit of 2 needs three bytes of buffer.
// Erasing echoes backspace, blank, backspace to wipe the character, and nothing when the line is
// empty. DEL lies inside the range ' ' to 0xFF but still erases, so it is handled before the range
// test. As a signed char 0xE9 would be negative and fall below ' '.
TEST_F(PromptTest, InputStrKeepsToItsLengthAndRange) {
    struct Case {
        const char* typed;
        int16_t max;
        uint8_t low, high;
        const char* text;
        const char* echo;
    } cases[] = {
        {"\b123\r", 2, ' ', 0xFF, "12", "12\n\r"},         // third character and empty backspace ignored
        {"ab\bc\n", 10, ' ', 0xFF, "ac", "ab\b \bc\n\r"},  // LF ends the line too
        {"aBc\r", 10, 'A', 'Z', "B", "B\n\r"},
        {"ab\x7f" "c\r", 10, ' ', 0xFF, "ac", "ab\b \bc\n\r"},  // DEL erases as backspace does
        {"\x7f\r", 5, ' ', 0xFF, "", "\n\r"},              // and is never echoed or stored
        {"\xe9\r", 5, ' ', 0xFF, "\xe9", "\xe9\n\r"},      // unsigned comparison
    };
    for (const Case& c : cases) {
        char buffer[16];
        // Filled with a visible character so that a terminator left out would make the text come
        // out too long.
        memset(buffer, 'Z', sizeof buffer);
        fake::link_feed(c.typed);
        door_input_str(buffer, c.max, c.low, c.high);
        EXPECT_STREQ(buffer, c.text) << c.typed;
        EXPECT_EQ(sent(), c.echo) << c.typed;
    }
}

// The three calls have a length of 0, a range whose low end is above its high end, and no buffer.
// The error is cleared in between so that each call has to set it for itself.
TEST_F(PromptTest, InputStrWithBadArgumentsLeavesTheBufferAlone) {
    char buffer[4] = "abc";
    door_input_str(buffer, 0, ' ', 0xFF);
    EXPECT_EQ(door_control.last_error, 3);
    door_control.last_error = 0;
    door_input_str(buffer, 3, 'z', 'a');
    EXPECT_EQ(door_control.last_error, 3);
    door_control.last_error = 0;
    door_input_str(nullptr, 3, ' ', 'z');
    EXPECT_EQ(door_control.last_error, 3);
    EXPECT_STREQ(buffer, "abc");
}

// The start minute is inside the hours and the end minute is not. Across midnight a time counts if
// it is at or after the start or before the end: 359 is in, 360 and 1319 are out, 1320 is in. With
// 480 to 1320 both conditions must hold instead.
TEST_F(PromptTest, PagingHoursAcrossMidnightAndThePageModes) {
    struct Case {
        int minute;
        bool available;
    } across[] = {{23 * 60 + 30, true}, {5 * 60 + 59, true}, {6 * 60, false}, {21 * 60 + 59, false}, {22 * 60, true}};
    for (const Case& c : across) EXPECT_EQ(prompt_sysop_available(c.minute), c.available) << c.minute;
    door_control.page_start = 480;
    door_control.page_end = 1320;
    EXPECT_TRUE(prompt_sysop_available(480));
    EXPECT_FALSE(prompt_sysop_available(1320));
    EXPECT_FALSE(prompt_sysop_available(479));
    door_control.page_end = 480;
    EXPECT_TRUE(prompt_sysop_available(0));  // equal hours: all day
    // The equal hours are still in force and would allow any time, so the refusal comes from the
    // mode alone.
    door_control.page_mode = 0;
    EXPECT_FALSE(prompt_sysop_available(600));
    // Minute 600 is far outside the hours 0 to 1, which shows that mode 1 does not look at them.
    door_control.page_mode = 1;
    door_control.page_start = 0;
    door_control.page_end = 1;
    EXPECT_TRUE(prompt_sysop_available(600));
}

namespace {
// Lives outside the test because the two hooks capture nothing. Log events go in as their number
// and status pages as 100 plus the page, so one list keeps the order of both.
std::vector<int> page_events;
}  // namespace

TEST_F(PromptTest, UnansweredPageRingsFifteenDotsAndBellsThenGivesUp) {
    at(23, 30);
    page_events.clear();
    kit_state.log_event = [](int n) {
        page_events.push_back(n);
        return true;
    };
    kern_links.set_status_line = [](uint8_t page) { page_events.push_back(100 + page); };
    // The page starts as 0 and the paging page is 3, so the switch is visible in the list as 103.
    kit_state.status_page = 0;
    door_control.page_status_page = 3;
    // The first Enter ends the reason, and the second is already waiting for the "Press [Enter]"
    // prompt after the page.
    fake::link_feed("help me\r\r");
    uint64_t t0 = host.clock->millis();
    door_page();
    std::string out = sent();
    EXPECT_STREQ(door_control.chat_reason, "help me");
    EXPECT_TRUE(door_control.user_wants_chat);
    EXPECT_EQ(door_control.user_num_pages, 1);
    std::string rings;
    for (int i = 0; i < 15; i++) rings += ".\a";
    size_t paging = out.find("Paging system operator for chat");
    // This has to stop the test: npos is the largest size_t, so adding 31 would wrap round to 30
    // and the checks below would compare unrelated text.
    ASSERT_NE(paging, std::string::npos);
    // The paging text is 31 characters long and the 15 pairs of dot and bell are 30 more, which
    // puts the closing message at offset 61.
    EXPECT_EQ(out.substr(paging + 31, 30), rings);
    EXPECT_EQ(out.substr(paging + 61), " No response.\n\r\n\rPress [Enter] to continue\n\r\n\r");
    uint64_t elapsed = host.clock->millis() - t0;
    EXPECT_GE(elapsed, 15000u);  // one ring a second
    EXPECT_LT(elapsed, 17000u);
    EXPECT_EQ(page_events, (std::vector<int>{8, 103}));  // logged, then the paging status page
}

// 21:59 is one minute before the hours start. The reason is still asked for and the wish to chat
// kept, but no bell rings and the page is not counted.
TEST_F(PromptTest, PageOutsideTheHoursSaysTheSysopIsAway) {
    at(21, 59);
    fake::link_feed("hello\r\r");
    door_page();
    std::string out = sent();
    EXPECT_NE(out.find("]\n\r hello\n\r\n\r\n\rSorry, the system operator is not available at this time.\n\r"
                       "Press [Enter] to continue"),
              std::string::npos);
    EXPECT_EQ(count(out, '\a'), 0u);
    EXPECT_TRUE(door_control.user_wants_chat);
    EXPECT_EQ(door_control.user_num_pages, 0);
}

TEST_F(PromptTest, EmptyReasonEndsThePageAfterThePromptWithTheColourBack) {
    door_control.user_ansi = true;
    door_control.colour_chat_sysop = 0x0C;
    door_control.colour_chat_user = 0x0F;
    // A known colour to come back to: the page uses the chat colours in between and must leave
    // 0x07 behind even when it ends early.
    door_set_attrib(0x07);
    sent();
    fake::link_feed("\r");
    door_page();
    EXPECT_FALSE(door_control.user_wants_chat);
    EXPECT_EQ(door_control.current_attrib, 0x07);
    std::string out = sent();
    // The ruler above the input line is 77 line characters between brackets, 79 columns in all.
    EXPECT_NE(out.find(std::string("[") + std::string(77, '\xc4') + "]\n\r "), std::string::npos);
}

TEST_F(PromptTest, ChatStartedDuringThePageStopsTheRinging) {
    at(0, 0);
    fake::link_feed("hi\r\r");
    // The page loop runs the kernel between rings, so the hook can answer in the middle of it. The
    // page count keeps it from acting before the ringing has begun, and page_answered keeps it
    // from acting twice.
    door_control.hook_kernel = [] {
        if (door_control.user_num_pages == 1 && host.clock->millis() > 3500 && !kit_state.page_answered)
            kit_state.page_answered = true;  // what the sysop's chat key does
    };
    door_page();
    std::string out = sent();
    // The full fifteen bells would mean that the answer was not noticed until the end.
    EXPECT_LT(count(out, '\a'), 6u);
    EXPECT_EQ(out.find("No response"), std::string::npos);
}

// The prompt is wiped one character at a time, so its 17 characters need 17 groups of backspace,
// blank, backspace. With pausing at 0 nothing is asked or sent.
TEST_F(PromptTest, PagePauseCasesAndThePromptIsAlwaysErased) {
    std::string erase;
    for (size_t i = 0; i < strlen("Continue? [Y/n/=]"); i++) erase += "\b \b";
    uint8_t pausing = 0;
    EXPECT_EQ(door_page_pause(&pausing), 0);
    EXPECT_EQ(sent(), "");

    pausing = 1;
    fake::link_feed("xY");
    EXPECT_EQ(door_page_pause(&pausing), 0);
    EXPECT_EQ(pausing, 1);
    EXPECT_EQ(sent(), "Continue? [Y/n/=]" + erase);

    // The nonstop key lets the listing go on and also clears the caller's flag, so later calls
    // with the same flag return at once.
    fake::link_feed("=");
    EXPECT_EQ(door_page_pause(&pausing), 0);
    EXPECT_EQ(pausing, 0);
    EXPECT_EQ(sent(), "Continue? [Y/n/=]" + erase);

    // Besides the configured key in either case, S and the control characters for Ctrl-C, Ctrl-K
    // and Ctrl-X stop the listing. They are fixed and don't depend on key_continue_no.
    const char* stops[] = {"n", "N", "s", "S", "\x03", "\x0b", "\x18"};
    for (const char* k : stops) {
        pausing = 1;
        fake::link_feed(k);
        EXPECT_EQ(door_page_pause(&pausing), 1) << int(k[0]);
        EXPECT_EQ(sent(), "Continue? [Y/n/=]" + erase);
    }
    // Enter and the space bar count as yes, next to the configured key.
    const char* goes[] = {"\r", " ", "y"};
    for (const char* k : goes) {
        pausing = 1;
        fake::link_feed(k);
        EXPECT_EQ(door_page_pause(&pausing), 0) << int(k[0]);
    }
}
