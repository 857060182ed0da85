// Start-up completion: defaults, time limit, local name, speed rules, port
// set-up, exit handler, status line and log.
#include <unistd.h>

#include <cstring>
#include <sstream>
#include <string>

#include "kit/start/door_exit.h"
#include "kit/start/startup.h"
#include "kit/platform/host.h"
#include "kit/screen/screen.h"
#include "kit/status/pers.h"
#include "kit/term/queue.h"
#include "tests/support/fake_console.h"
#include "kit/line/com_port.h"
#include "kit/tessaline.h"
#include "tests/support/fake_process.h"
#include "tests/support/fakes.h"

namespace {

// Tests that go through several cases call SetUp again before each one, and those that opened a
// port free it first, as TearDown sees only the last.
class StartupTest : public KitTest {
protected:
    // Runs start-up completion as door_init would, with the kit marked started.
    void run() {
        kit_state.kit_initialised = true;
        startup_complete();
    }
    void TearDown() override {
        // Local runs open no port, so there may be nothing to free. Clearing the pointer lets
        // TearDown run twice, as it does in the test that calls it inside its own loop.
        if (kit_state.port != nullptr) {
            com_free(kit_state.port);
            kit_state.port = nullptr;
        }
    }
};

TEST_F(StartupTest, ColoursGetDefaultsOnlyWhenZero) {
    // The one colour set beforehand, so the one that must survive. Zero counts as "not set", which
    // means a door cannot ask for attribute 0 in these fields.
    door_control.colour_chat_user = 0x4E;
    run();
    EXPECT_EQ(door_control.colour_chat_user, 0x4E);
    EXPECT_EQ(door_control.colour_chat_sysop, 0x0C);
    EXPECT_EQ(door_control.colour_continue_prompt, 0x0F);
    EXPECT_EQ(door_control.colour_list_description, 0x03);
    EXPECT_EQ(door_control.colour_list_size, 0x0D);
    EXPECT_EQ(door_control.colour_menu_title, 0x74);
    EXPECT_EQ(door_control.colour_menu_key, 0x7F);
    EXPECT_EQ(door_control.colour_menu_highlight, 0x07);
    EXPECT_EQ(door_control.colour_menu_high_key, 0x0F);
}

// Unlike the colours, these are overwritten whatever they held, so a door that wants other values
// has to set them after start-up has completed.
TEST_F(StartupTest, SettingsAndTextsAreStoredEvenWhenSetBefore) {
    const char* mine = "my own text";
    // This and the next four values differ from the defaults, so the checks below fail if start-up
    // leaves any of them alone.
    door_control.inactivity_timeout = 30;
    door_control.page_mode = 1;
    door_control.clear_on_exit = false;
    door_control.prompt_time_up = mine;
    door_control.ending_call_text = mine;
    run();
    EXPECT_EQ(door_control.inactivity_timeout, 200);
    EXPECT_EQ(door_control.inactivity_warning, 10);
    EXPECT_EQ(door_control.page_mode, 2);
    EXPECT_EQ(door_control.page_start, 480);
    EXPECT_EQ(door_control.page_end, 1320);
    EXPECT_EQ(door_control.colour_char, 0);
    EXPECT_EQ(door_control.colour_delimiter, '`');
    EXPECT_EQ(door_control.current_attrib, -1);
    EXPECT_TRUE(door_control.always_clear);
    EXPECT_TRUE(door_control.clear_on_exit);
    EXPECT_TRUE(door_control.display_codes_off);
    EXPECT_TRUE(door_control.display_pause_allowed);
    EXPECT_TRUE(door_control.display_stop_allowed);
    EXPECT_EQ(door_control.key_continue_yes, 'y');
    EXPECT_EQ(door_control.key_continue_no, 'n');
    EXPECT_EQ(door_control.key_continue_nonstop, '=');
    EXPECT_STREQ(door_control.prompt_time_up,
                 "\n\rSorry, you have used up of your time for this session.\n\r\n\r");
    EXPECT_STREQ(door_control.ending_call_text, "Ending call...");
}

// Texts are compared whole, with their "\n\r" order and trailing blanks. Padding is built with
// std::string(n, ' ') so that the number of blanks can be read.
TEST_F(StartupTest, PromptTextsByteForByte) {
    run();
    const DoorControl& dc = door_control;
    EXPECT_STREQ(dc.prompt_before_shell, "\n\rPlease wait a moment...\n\r");
    EXPECT_STREQ(dc.prompt_after_shell, "\n\r...Thanks for waiting\n\r\n\r");
    EXPECT_STREQ(dc.prompt_chat_start,
                 "\n\rThe system operator has placed you in chat mode to talk with you:\n\r\n\r");
    EXPECT_STREQ(dc.prompt_chat_ended, "\n\rChat mode ended.\n\r\n\r");
    EXPECT_STREQ(dc.prompt_inactivity_timeout,
                 "\n\rMaximum user inactivity time has elapsed, please call again.\n\r\n\r");
    // The 10 seconds are part of the fixed text and match the inactivity_warning default of 10; a
    // change to one needs the other.
    EXPECT_STREQ(dc.prompt_inactivity_warning,
                 "\n\rWARNING: Inactivity timeout in 10 seconds, press a key now to remain online.\n\r\n\r");
    // The %d stays in the stored text: it is a format, to be filled with the minutes when shown.
    EXPECT_STREQ(dc.prompt_time_warning,
                 "\n\rWARNING: You only have %d minute(s) remaining for this session.\n\r\n\r");
    EXPECT_STREQ(dc.prompt_sysop_unavailable,
                 "\n\rSorry, the system operator is not available at this time.\n\r");
    EXPECT_STREQ(dc.prompt_press_enter, "Press [Enter] to continue");
    EXPECT_EQ(std::string(dc.prompt_chat_reason),
              std::string(15, ' ') + "Why would you like to chat? (Blank line to cancel)\n\r");
    EXPECT_STREQ(dc.prompt_paging, "\n\rPaging system operator for chat");
    EXPECT_STREQ(dc.prompt_no_response, " No response.\n\r\n\r");
    EXPECT_STREQ(dc.prompt_continue, "Continue? [Y/n/=]");
    EXPECT_EQ(std::string(dc.status_help_text),
              "  Alt: [C]hat [H]angup [L]ockout [J]Dos [K]eyboard-Off [D]rop to BBS" + std::string(12, ' '));
    EXPECT_EQ(strlen(dc.status_help_text), 80u);
    // 69 blanks, 6 characters and 5 blanks make 80 columns.
    EXPECT_EQ(std::string(dc.status_line1_text), std::string(69, ' ') + "[Node:" + std::string(5, ' '));
    EXPECT_EQ(std::string(dc.status_line2_text),
              "Security:" + std::string(8, ' ') + "Time:" + std::string(47, ' ') + "[F9]=Help ");
    // 9 + 8 + 5 + 47 + 10 = 79, one column less than the other two lines.
    EXPECT_EQ(strlen(dc.status_line2_text), 79u);
    // The formats fix the arguments: two strings and then an unsigned long here, one int for the
    // time.
    EXPECT_STREQ(dc.status_user_format, "%s of %s at %lu BPS");
    EXPECT_STREQ(dc.status_time_format, "%d mins   ");
    EXPECT_STREQ(dc.status_sysop_next_text, "[SN] ");
    EXPECT_STREQ(dc.status_keyboard_off_text, "[Keyboard]");
    EXPECT_STREQ(dc.status_want_chat_text, "[Want-Chat]");
    EXPECT_STREQ(dc.status_offline_text, "[OFFLINE] ");
    EXPECT_STREQ(dc.sending_rip_text, "Sending RIP file: ");
    EXPECT_STREQ(dc.exiting_text, "Program is exiting...");
    // First and last entries pin the order and the number of names; those between are not checked.
    EXPECT_STREQ(dc.month_names[0], "Jan");
    EXPECT_STREQ(dc.month_names[11], "Dec");
    EXPECT_STREQ(dc.day_names[0], "Sun");
    EXPECT_STREQ(dc.day_names[6], "Sat");
}

// These settings follow a third rule: an empty text gets the default and any other text stays.
TEST_F(StartupTest, EmptyTextSettingsGetDefaultsAndSetOnesStay) {
    run();
    EXPECT_STREQ(door_control.dtr_disable_string, "~+++~  AT&D0|  ATO|");
    EXPECT_STREQ(door_control.sysop_name, "Sysop");
    EXPECT_STREQ(door_control.log_file_name, "DOOR.LOG");
    EXPECT_STREQ(door_control.log_messages[0], "Carrier lost, exiting door");

    // Starts over within the same test, so the second half does not build on what the first run
    // stored.
    SetUp();
    str_copy(door_control.dtr_disable_string, "ATH0");
    str_copy(door_control.sysop_name, "Ann Operator");
    str_copy(door_control.log_file_name, "QUIB.LOG");
    run();
    EXPECT_STREQ(door_control.dtr_disable_string, "ATH0");
    EXPECT_STREQ(door_control.sysop_name, "Ann Operator");
    EXPECT_STREQ(door_control.log_file_name, "QUIB.LOG");
}

// `given` is the time left expected after start-up and `withheld` the part held back; where the
// limit applies, the two add up to time_left.
struct TimeCase {
    int16_t time_left;
    uint16_t max_door_time;
    int16_t given;
    uint16_t withheld;
};

TEST_F(StartupTest, MaximumDoorTimeWithholdsTheRest) {
    // A limit counts from 1 to 1440 minutes, one day; 0 and 1441 are taken as none. With 90 left
    // and a limit of 60, 60 are given and 30 withheld. A negative time is passed on as it is,
    // since raising it to the limit would hand out minutes.
    const TimeCase cases[] = {
        {90, 60, 60, 30},     // the door's limit is lower
        {90, 0, 90, 0},       // 0: no limit
        {90, 1441, 90, 0},    // above a day: no limit
        {90, 1440, 90, 0},    // limit above the time left
        {60, 60, 60, 0},      // equal: nothing withheld
        {-5, 60, -5, 0},      // a caller without time is not given the limit
    };
    for (const TimeCase& c : cases) {
        SetUp();
        door_control.time_left = c.time_left;
        door_control.max_door_time = c.max_door_time;
        run();
        EXPECT_EQ(door_control.time_left, c.given) << c.time_left << "/" << c.max_door_time;
        EXPECT_EQ(door_control.time_withheld, c.withheld) << c.time_left << "/" << c.max_door_time;
        // The initial time is the one before the limit: 90 in the first row, not 60.
        EXPECT_EQ(kit_state.initial_time_left, c.time_left);
    }
}

TEST_F(StartupTest, LocalModeWithoutNameTakesTheSysopName) {
    door_control.force_local = true;
    // Nothing names a sysop here, so the caller gets the default "Sysop"; that default must
    // therefore be stored before the name is taken from it.
    run();
    EXPECT_STREQ(door_control.user_name, "Sysop");

    SetUp();
    door_control.force_local = true;
    door_control.disable_flags = 0x0100;
    str_copy(door_control.sysop_name, "Ann Operator");
    run();
    EXPECT_STREQ(door_control.user_name, "Ann Operator");

    SetUp();
    door_control.force_local = true;
    str_copy(door_control.sysop_name, "Drop File Sysop");
    // The flag makes the configured name count, and it then wins over the one in sysop_name.
    kit_state.config_sysop_name_set = true;
    str_copy(kit_state.config_sysop_name, "Configured Sysop");
    run();
    EXPECT_STREQ(door_control.user_name, "Configured Sysop");

    SetUp();
    door_control.force_local = true;
    // A name that is already there is kept, even in local mode.
    str_copy(door_control.user_name, "Given Name");
    run();
    EXPECT_STREQ(door_control.user_name, "Given Name");
}

// The local login: the screen as the first kernel pass of the name's wait
// sees it, the keys then typed on the local keyboard.
namespace login {
// Kept outside the fixture because the kernel hook is a plain function and cannot reach a test's
// members.
std::string screen;
void snapshot() {
    // Only the first pass is kept. Later passes would replace the untouched box with one that is
    // partly typed in or already removed.
    if (screen.empty()) screen = fake::screen_text(scr_image());
}
}  // namespace login

class LocalLoginTest : public StartupTest {
protected:
    void SetUp() override {
        StartupTest::SetUp();
        // The snapshot outlives a test, and text left from an earlier one would stop the hook from
        // taking a new one.
        login::screen.clear();
        str_copy(door_control.program_name, "Quib");
        door_control.force_local = true;
        door_control.hook_kernel = login::snapshot;
        door_control.time_left = 60;
        // run() goes straight to start-up completion, so the fixture creates the queue for the
        // keys itself.
        ASSERT_EQ(queue_create(&kit_state.input_queue, 128), QUEUE_OK);
    }
    // The queue belongs to this fixture: it is destroyed here and its pointer cleared before the
    // base class frees a port.
    void TearDown() override {
        queue_destroy(kit_state.input_queue);
        kit_state.input_queue = nullptr;
        StartupTest::TearDown();
    }
    // Row `row` (1-based) of the snapshot.
    std::string row(int n) {
        std::istringstream in(login::screen);
        std::string line;
        // The loop body is empty on purpose of the condition: each getline replaces the text
        // before, so the n-th row is what remains.
        for (int i = 0; i < n && std::getline(in, line); ++i) {}
        return line;
    }
};

TEST_F(LocalLoginTest, BoxOffersTheSysopNameAndEnterKeepsIt) {
    str_copy(door_control.sysop_name, "Ann Operator");
    // Keys are fed before the start, because run() does not return until the name has been
    // entered.
    fake::console_feed("\r");
    run();
    EXPECT_STREQ(door_control.user_name, "Ann Operator");
    ASSERT_FALSE(login::screen.empty());
    // (screen_text shows the frame characters and the field's filler as '.')
    EXPECT_EQ(row(8), std::string(9, ' ') + std::string(27, '.') + " Quib " + std::string(28, '.'));
    // Text begins at index 11, after 9 blanks, the frame and one more blank; the second number is
    // the length of the text.
    EXPECT_EQ(row(9).substr(11, 44), "This program has been started in local mode,");
    EXPECT_EQ(row(10).substr(11, 53), "independently of a BBS system. When operating in this");
    EXPECT_EQ(row(11).substr(11, 54), "mode, you may specify what name you should be known to");
    EXPECT_EQ(row(12).substr(11, 15), "the program by.");
    // The name and its filler take 12 + 24 = 36 cells. The closing '.' is the right frame, in
    // column 70.
    EXPECT_EQ(row(14).substr(11), "Your name: Ann Operator" + std::string(24, '.') + std::string(11, ' ') + ".");
    // The bottom edge is 61 wide, like the top one: 27 + 6 for the title with its blanks + 28.
    EXPECT_EQ(row(15), std::string(9, ' ') + std::string(61, '.'));
    // The box is gone again and the cursor is at the top left.
    EXPECT_EQ(fake::screen_rows(scr_image(), 8, 15), std::string(8, '\n'));
    ScrTextInfo info{};
    scr_get_text_info(&info);
    EXPECT_EQ(info.cursor_x, 1);
    EXPECT_EQ(info.cursor_y, 1);
}

TEST_F(LocalLoginTest, TypedNameReplacesTheOffer) {
    // The offered name is not deleted first, so typing has to replace it; appending would give a
    // name that starts with "Sysop".
    fake::console_feed("Bob Caller\r");
    run();
    EXPECT_STREQ(door_control.user_name, "Bob Caller");
}

TEST_F(LocalLoginTest, SkippedWithTheDisableFlag) {
    door_control.disable_flags = 0x0100;
    // These keys would change the name if the box were shown, so "Sysop" below proves that they
    // were not used for it.
    fake::console_feed("Bob Caller\r");
    run();
    EXPECT_STREQ(door_control.user_name, "Sysop");
    EXPECT_TRUE(login::screen.empty());  // no wait for a name
}

// `port_speed` is the result for both the stored speed and the port's own. A locked speed of 1
// stands for no locked speed, as the last two cases show.
struct SpeedCase {
    uint32_t locked;
    uint32_t drop_file;
    uint16_t flags;
    uint32_t port_speed;  // 0: local, no port
};

TEST_F(StartupTest, LockedSpeedRules) {
    // The flag 0x0008 turns a local drop file into a remote session only together with a real
    // locked speed: 19200 gives 19200, but 1 leaves the session local.
    const SpeedCase cases[] = {
        {19200, 2400, 0, 19200},       // the locked speed wins
        {19200, 0, 0, 0},              // a local drop file stays local
        {19200, 0, 0x0008, 19200},     // unless asked to go remote
        {1, 2400, 0, 2400},            // nothing locked
        {1, 0, 0x0008, 0},             // nothing locked, stays local
    };
    for (const SpeedCase& c : cases) {
        SetUp();
        kit_state.locked_baud = c.locked;
        door_control.baud = c.drop_file;
        door_control.disable_flags = c.flags;
        run();
        // The speed from the drop file is remembered separately, even when the locked one replaces
        // it in door_control.baud.
        EXPECT_EQ(kit_state.drop_file_baud, c.drop_file);
        EXPECT_EQ(door_control.baud, c.port_speed);
        if (c.port_speed == 0) {
            EXPECT_EQ(kit_state.port, nullptr);
        } else {
            ASSERT_NE(kit_state.port, nullptr);
            EXPECT_EQ(kit_state.port->speed, c.port_speed);
            // Freed before the next SetUp, since TearDown would free only the port of the last
            // case.
            com_free(kit_state.port);
            kit_state.port = nullptr;
        }
    }
}

TEST_F(StartupTest, PortSetUpFromTheSettings) {
    door_control.baud = 38400;
    door_control.port_number = 1;
    door_control.port_address = 0x2E8;
    door_control.port_irq = 5;
    door_control.flow_control_mode = 2;
    // 6 is not one of the trigger levels 1, 4, 8 and 14, so it is expected to become 4 below.
    door_control.fifo_trigger_size = 6;
    run();
    ComPort* port = kit_state.port;
    ASSERT_NE(port, nullptr);
    EXPECT_EQ(port->port_number, 1);
    EXPECT_EQ(port->address, 0x2E8);
    EXPECT_EQ(port->irq, 5);
    // Mode 2 gives 0x00 here, while mode 0 leaves the port's own 0x80, as the test of the port
    // defaults shows.
    EXPECT_EQ(port->flow_control, 0x00);
    EXPECT_EQ(port->speed, 38400u);
    // The sizes were not set, so the defaults are stored in the settings as well as given to the
    // port.
    EXPECT_EQ(door_control.receive_buffer_size, 256);
    EXPECT_EQ(door_control.transmit_buffer_size, 3072);
    EXPECT_EQ(port->rx_size, 256);
    EXPECT_EQ(port->tx_size, 3072);
    EXPECT_EQ(door_control.fifo_trigger_size, 4);
    EXPECT_EQ(port->fifo_control, 0x41);
    // The kernel is the port's idle callback, so the kit's regular work can go on while the port
    // waits.
    EXPECT_EQ(port->idle_callback, door_kernel);
    EXPECT_TRUE(port->is_open);
    EXPECT_EQ(door_control.com_method, port->method);
    EXPECT_TRUE(fake::link_dtr());
    // No connect speed was given, so the port's speed is taken for it.
    EXPECT_EQ(door_control.connect_speed, 38400u);
}

TEST_F(StartupTest, IrqOutsideOneToFourteenKeepsThePortsDefault) {
    uint8_t got[3] = {};
    // 0 comes first because its result, the port's own choice, is the reference for 15. The test
    // thus needs no fixed number for that default.
    const uint8_t given[3] = {0, 15, 14};
    for (int i = 0; i < 3; ++i) {
        SetUp();
        door_control.baud = 2400;
        door_control.port_number = 1;
        door_control.port_irq = given[i];
        run();
        ASSERT_NE(kit_state.port, nullptr);
        got[i] = kit_state.port->irq;
        com_free(kit_state.port);
        kit_state.port = nullptr;
    }
    EXPECT_EQ(got[1], got[0]);  // 15 leaves the line the port chose, as 0 does
    EXPECT_EQ(got[2], 14);
    // Without this check a default of 14 would let the test pass even if the setting were ignored.
    EXPECT_NE(got[0], 14);
}

TEST_F(StartupTest, PortSettingsLeftToThePortDefaults) {
    door_control.baud = 2400;
    door_control.port_irq = 15;
    door_control.flow_control_mode = 0;
    door_control.receive_buffer_size = 512;
    door_control.connect_speed = 14400;
    door_control.disable_flags = 0x0010;
    // The locked port is used and stored as the port number, though the test sets no port_number
    // itself.
    kit_state.locked_port = 3;
    run();
    ComPort* port = kit_state.port;
    ASSERT_NE(port, nullptr);
    EXPECT_EQ(door_control.port_number, 3);
    EXPECT_EQ(port->port_number, 3);
    EXPECT_NE(port->irq, 15);
    EXPECT_EQ(port->flow_control, 0x80);
    EXPECT_EQ(port->speed, 0u);  // 0x0010: keep the port's present speed
    // A size set beforehand is kept; 256 is only for a size of zero. The same holds for the
    // connect speed below.
    EXPECT_EQ(port->rx_size, 512);
    EXPECT_EQ(door_control.connect_speed, 14400u);
}

TEST_F(StartupTest, FifoControlByte) {
    // `stored` is the trigger after the call, which corrects it through the pointer.
    struct {
        bool no_fifo;
        uint8_t trigger;
        uint8_t byte;
        uint8_t stored;
    } cases[] = {
        {false, 1, 0x01, 1}, {false, 4, 0x41, 4}, {false, 8, 0x81, 8}, {false, 14, 0xC1, 14},
        {false, 6, 0x41, 4}, {false, 0, 0x41, 4}, {true, 8, 0x00, 8}, {true, 6, 0x00, 6},
    };
    // Works on a copy, so the failure text can still show the trigger that was passed in.
    for (auto& c : cases) {
        uint8_t trigger = c.trigger;
        // The top two bits select the level, 00, 01, 10 and 11 for 1, 4, 8 and 14, and bit 0 turns
        // the FIFO on: level 8 gives 0x80 + 0x01 = 0x81. Without a FIFO the byte is 0 and the
        // trigger is left alone, even an unlisted 6.
        EXPECT_EQ(startup_fifo_byte(c.no_fifo, &trigger), c.byte) << int(c.trigger);
        EXPECT_EQ(trigger, c.stored) << int(c.trigger);
    }
}

TEST_F(StartupTest, OpenResultMessages) {
    // Result 0 is success and has no message, so a caller must test for null before printing.
    EXPECT_EQ(startup_open_message(0), nullptr);
    EXPECT_STREQ(startup_open_message(2), "Insufficient memory available to start up program.");
    EXPECT_STREQ(startup_open_message(6), "Serial port address is unknown, cannot continue.");
    EXPECT_STREQ(startup_open_message(7), "No UART at specified port address, cannot continue.\n");
    // Every other result tried here shares one general message.
    for (int result : {1, 3, 4, 5, 9}) {
        EXPECT_STREQ(startup_open_message(result), "Unable to access serial port, cannot continue.\n");
    }
}

TEST_F(StartupTest, PortThatCannotBeOpenedEndsTheProgram) {
    // The block runs in a child process, so the cleared link and the redirected output do not
    // reach later tests. Only standard error is matched, so standard output is joined to it, after
    // a flush that keeps older buffered text out. The exit code 9 is the one put in
    // custom_errorlevels[1]. The first message brings its own newline and gets another, hence the
    // empty line.
    EXPECT_EXIT(
        {
            host.link = nullptr;  // no connection to open
            str_copy(door_control.program_name, "Quib");
            door_control.baud = 2400;
            door_control.custom_errorlevels[1] = 9;
            fflush(stdout);
            dup2(2, 1);  // one file position for both streams: the lines stay in order
            run();
        },
        testing::ExitedWithCode(9),
        "Quib: Unable to access serial port, cannot continue.\n\n"
        "Quib: cannot open serial device /dev/ttyS0: no connection there; if the caller is not on a serial line, "
        "-STDIO, -HANDLE or a DOOR32.SYS line is the usual cure\n");
}

TEST_F(StartupTest, SilentModeOnlyForRemoteSessions) {
    door_control.silent_mode = true;
    // With a speed of 0 the session is local, and silence would leave the person at the screen
    // with nothing to see.
    run();
    EXPECT_FALSE(door_control.silent_mode);

    SetUp();
    door_control.silent_mode = true;
    door_control.baud = 2400;
    run();
    EXPECT_TRUE(door_control.silent_mode);
}

TEST_F(StartupTest, ExitHandlerRegisteredOncePerRun) {
    // Makes door_exit return to the test instead of ending the process, which the second start
    // needs.
    door_control.exit_returns = true;
    run();
    EXPECT_EQ(fake::exit_handlers_registered(), 1);
    EXPECT_EQ(fake::exit_handler(), kit_exit_handler);
    EXPECT_TRUE(fake::signals_watched());
    door_exit(0, false);
    EXPECT_FALSE(fake::signals_watched());
    run();  // the kit started again after a door_exit that returned
    // Still 1: the handler stays registered across sessions, while the signals are let go at the
    // exit and watched again at the start.
    EXPECT_EQ(fake::exit_handlers_registered(), 1);
    EXPECT_TRUE(fake::signals_watched());
}

namespace status {
std::string events;
std::string asked;
// The answer set_personality gives; false stands for a personality that could not be selected.
bool accept;
// Each event is followed by a blank, so both their order and their number show in one string.
void custom_handler(uint8_t event) { events += std::to_string(event) + " "; }
bool set_personality(const char* name) {
    asked = name;
    return accept;
}
}  // namespace status

TEST_F(StartupTest, StatusLineThroughThePersonalityOrTheHandler) {
    status::events.clear();
    status::accept = true;
    kit_state.set_personality = status::set_personality;
    str_copy(kit_state.personality_name, "PCBoard");
    door_control.status_handler_custom = status::custom_handler;
    run();
    EXPECT_EQ(status::asked, "PCBoard");
    EXPECT_EQ(status::events, "");  // the personality set the status line up itself

    SetUp();
    // The refusal makes start-up fall back to the door's own handler, which then has to receive
    // the events itself.
    status::accept = false;
    kit_state.set_personality = status::set_personality;
    door_control.status_handler_custom = status::custom_handler;
    run();
    EXPECT_EQ(kit_state.status_handler, status::custom_handler);
    EXPECT_EQ(status::events, "20 0 ");  // set-up, then page 0 drawn
}

TEST_F(StartupTest, StandardStatusLineWithoutAPersonality) {
    // Uses the real selection with an empty name, where a lookup would fail; start-up must not
    // leave an error behind for it.
    kit_state.set_personality = door_set_personality;
    run();
    EXPECT_EQ(door_control.last_error, 0);  // no name asked for is no failed selection
    EXPECT_EQ(kit_state.status_handler, pers_standard);
    EXPECT_EQ(kit_state.status_page, 0);
    EXPECT_EQ(door_control.key_hangup, 0x2300);  // the standard set-up ran

    SetUp();
    kit_state.status_page_in_dropfile = true;
    // The page is taken over only with the flag above; without it the status line starts at page
    // 0, as in the first half.
    kit_state.dropfile_status_page = 7;
    run();
    EXPECT_EQ(kit_state.status_page, 7);  // the page the BBS left in EXITINFO.BBS
}

// The status line's first draw shows the speed and location the drop file
// gave, under every personality (most drop files give only the port's
// speed, which start-up makes the connect speed).
TEST_F(StartupTest, FirstStatusDrawShowsTheDropFilesSpeedAndLocation) {
    // The empty name stands for the standard status line.
    for (const char* name : {"", "RemoteAccess", "PCBoard", "Wildcat"}) {
        SCOPED_TRACE(name);
        SetUp();
        // Comes after SetUp, so that the personalities are installed in the state this round's
        // start-up uses.
        pers_install();
        str_copy(kit_state.personality_name, name);
        str_copy(door_control.user_name, "Jane Caller");
        str_copy(door_control.location, "Springfield");
        door_control.baud = 38400;
        run();
        std::string rows = fake::screen_rows(scr_image(), 24, 25);
        // Upper case on both sides lets one search fit all personalities. The cast to unsigned
        // char is needed because toupper is undefined for negative values other than EOF.
        for (char& ch : rows) ch = static_cast<char>(toupper(static_cast<unsigned char>(ch)));
        EXPECT_NE(rows.find("38400"), std::string::npos) << rows;
        EXPECT_NE(rows.find("SPRINGFIELD"), std::string::npos) << rows;  // PCBoard's is upper case
        // The speed of 38400 opens a port in each round, so it is freed here. After the last round
        // the framework calls TearDown again, which then finds no port.
        TearDown();
    }
}

namespace logging {
int opened;
bool open_hook() {
    ++opened;
    return true;
}
}  // namespace logging

TEST_F(StartupTest, LogHookCalledWhenSet) {
    // The counter is global and keeps its value between tests, so it starts from zero here.
    logging::opened = 0;
    run();  // no hook: nothing to call
    SetUp();
    door_control.log_open_hook = logging::open_hook;
    run();
    // One start-up with the hook set opens the log exactly once.
    EXPECT_EQ(logging::opened, 1);
}

}  // namespace
