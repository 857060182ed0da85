// Rows 24-25 of every personality's pages for a fixed caller, compared
// cell by cell (characters and attributes) with the golden files in
// tests/status/fixtures/.
#include <cstring>

#include "kit/tessaline.h"
#include "tests/support/status_fixture.h"

namespace {

// A case acts in a fixed order: the personality is selected, change edits the control block, the
// page is drawn, and after, when set, edits the block once more and is followed by one update. A
// case with after therefore checks what an update leaves of an earlier draw, and one without it
// checks the draw itself.
struct GoldenCase {
    const char* name;           // golden file
    const char* comment;        // what it shows
    const char* personality;
    int page;                   // page drawn
    void (*change)();           // control-block changes before the draw (or null)
    void (*after)();            // changes after the draw, then one update (or null)
};

// A short DOOR.SYS and no EXITINFO.BBS: most fields are not known.
void short_door_sys() {
    // Only the type and the attribute flag change; every other caller field keeps its value.
    // Fields missing from a short page are thus left out because of info_type, not because they
    // are empty.
    door_control.info_type = INFO_DOOR_SYS_SHORT;
    door_control.user_attribute_known = false;
}

// Every alert and flag the main pages show.
void alerts() {
    // The chat request also matters to RemoteAccess page 5, whose chat row stays blank without it.
    DoorControl& dc = door_control;
    dc.user_keyboard_on = false;
    dc.user_wants_chat = true;
    dc.sysop_next = true;
    dc.user_avatar = true;
}

// Keyboard off, no chat request: the update's blanks after "[Keyboard]".
void keyboard_off() {
    door_control.user_keyboard_on = false;
}

// Full-form DOOR.SYS: values without an EXITINFO record.
void door_sys_full() {
    door_control.info_type = INFO_DOOR_SYS_FULL;
    door_control.user_attribute_known = false;
    door_control.event_status = 0;
}

void local_mode() {
    // A baud of zero stands for a local session, with no modem.
    door_control.baud = 0;
}

void remote_mode() {
    door_control.baud = 38400;
}

// Flags back to plain after an alert draw.
void alerts_cleared() {
    // Undoes the four flags set by alerts() and also shortens the time from the fixture's 45 to
    // one digit, so the update has to clear old text and a leftover digit.
    DoorControl& dc = door_control;
    dc.user_keyboard_on = true;
    dc.user_wants_chat = false;
    dc.sysop_next = false;
    dc.user_avatar = false;
    dc.time_left = 9;
}

// The first field serves as golden file name and as test name, so it must be unique and made of
// letters, digits and underscores only.
const GoldenCase CASES[] = {
    {"standard_page0", "standard page 0: caller line, node, security, time, [ANSI]", "STANDARD", 0, nullptr, nullptr},
    {"standard_page0_alerts", "standard page 0: [Keyboard] and [Want-Chat] blinking, [SN], [AVT]", "STANDARD", 0,
     alerts, nullptr},
    {"standard_update_keyboard_off", "standard update: keyboard off, no chat request: 11 blanks in F0h at (57, 25)",
     "STANDARD", 0, nullptr, keyboard_off},
    {"standard_update_cleared", "standard update after the alerts: fields blanked, 9 minutes", "STANDARD", 0, alerts,
     alerts_cleared},
    {"standard_page7", "standard help page", "STANDARD", 7, nullptr, nullptr},
    {"ra_page0", "RemoteAccess page 0 at 14:37 inside the paging hours", "REMOTEACCESS", 0, nullptr, nullptr},
    {"ra_page0_alerts", "RemoteAccess page 0 with (Keyboard) and (Wants Chat) in 99h", "REMOTEACCESS", 0, alerts,
     nullptr},
    {"ra_update_cleared", "RemoteAccess update after the alerts: (Keyboard) blanked by the mark", "REMOTEACCESS", 0,
     alerts, alerts_cleared},
    {"ra_page1", "RemoteAccess page 1: phones, dates, calls, age", "REMOTEACCESS", 1, nullptr, nullptr},
    {"ra_page2", "RemoteAccess page 2: kilobytes and flags", "REMOTEACCESS", 2, nullptr, nullptr},
    {"ra_page3", "RemoteAccess page 3: last caller, clock, next event", "REMOTEACCESS", 3, nullptr, nullptr},
    {"ra_page4", "RemoteAccess page 4: messages, group, credit, handle", "REMOTEACCESS", 4, nullptr, nullptr},
    {"ra_page5", "RemoteAccess page 5: comment and chat reason", "REMOTEACCESS", 5, alerts, nullptr},
    {"ra_page6", "RemoteAccess page 6: blank", "REMOTEACCESS", 6, nullptr, nullptr},
    {"ra_page7", "RemoteAccess help page", "REMOTEACCESS", 7, nullptr, nullptr},
    {"ra_page1_short", "RemoteAccess page 1, short DOOR.SYS: templates only", "REMOTEACCESS", 1, short_door_sys,
     nullptr},
    {"ra_page2_short", "RemoteAccess page 2, short DOOR.SYS: blank", "REMOTEACCESS", 2, short_door_sys, nullptr},
    {"ra_page3_short", "RemoteAccess page 3, short DOOR.SYS: (Time frame and clock", "REMOTEACCESS", 3,
     short_door_sys, nullptr},
    {"ra_page4_short", "RemoteAccess page 4, short DOOR.SYS: blank", "REMOTEACCESS", 4, short_door_sys, nullptr},
    {"ra_page2_door_sys_full", "RemoteAccess page 2, full DOOR.SYS: kilobytes, no flags", "REMOTEACCESS", 2,
     door_sys_full, nullptr},
    {"ra_page3_door_sys_full", "RemoteAccess page 3, full DOOR.SYS: event from the drop file", "REMOTEACCESS", 3,
     door_sys_full, nullptr},
    {"pcboard_page0", "PCBoard page 0, modem caller", "PCBOARD", 0, remote_mode, nullptr},
    {"pcboard_page0_local", "PCBoard page 0, local mode, short DOOR.SYS", "PCBOARD", 0, [] {
         // The lambda captures nothing, so it converts to the plain function pointer of the
         // struct; a capture would not compile here.
         local_mode();
         short_door_sys();
         door_control.user_ansi = false;
     }, nullptr},
    {"pcboard_page1", "PCBoard help page", "PCBOARD", 1, nullptr, nullptr},
    {"wildcat_page0", "Wildcat page 0: labels 70h, values 71h", "WILDCAT", 0, nullptr, nullptr},
    {"wildcat_page0_flags", "Wildcat page 0: Page Bell, no Kybd, Local-Next", "WILDCAT", 0, [] {
         door_control.page_mode = 1;
         door_control.user_keyboard_on = false;
         door_control.sysop_next = true;
         // Four digits fill the whole width of the Wildcat time field.
         door_control.time_left = 1440;
     }, nullptr},
    {"wildcat_page0_short", "Wildcat page 0, short DOOR.SYS", "WILDCAT", 0, short_door_sys, nullptr},
};

// StatusTest supplies the set-up and draw(), the parameter interface supplies GetParam().
class GoldenTest : public StatusTest, public ::testing::WithParamInterface<GoldenCase> {};

TEST_P(GoldenTest, RowsMatchTheGoldenFile) {
    const GoldenCase& c = GetParam();
    // Stops the test at once on failure, since the rows would otherwise be compared under the
    // wrong personality. For STANDARD, already current after set-up, this call redraws nothing, so
    // the explicit draw below is needed.
    ASSERT_TRUE(door_set_personality(c.personality));
    if (c.change) c.change();
    draw(c.page);
    if (c.after) {
        c.after();
        // Asks for the refresh in this very kernel pass, without waiting for the clock to move.
        kit_state.status_update_now = true;
        door_kernel();
    }
    // Runs once, on the final state; in a case with after, the rows of the first draw are not
    // compared on their own.
    expect_golden(c.name, c.comment);
}

// The generator names each test after its golden file, so a failure points to the file and a
// single case can be chosen with a test filter.
INSTANTIATE_TEST_SUITE_P(Pages, GoldenTest, ::testing::ValuesIn(CASES),
                         [](const ::testing::TestParamInfo<GoldenCase>& info) { return std::string(info.param.name); });

}  // namespace
