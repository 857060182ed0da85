// A started kit for status-line tests, and golden files of the status rows.
#include "tests/support/status_fixture.h"

#include <cstdlib>
#include <ctime>
#include <fstream>
#include <sstream>

#include "kit/start/startup.h"
#include "kit/kernel/kbd.h"
#include "kit/tessaline.h"
#include "tests/support/fake_console.h"

namespace fake {
namespace {

// The code of one attribute in a golden file.
char attr_code(uint8_t a) {
    // Several attributes fall together under '?', so a golden file cannot tell one unlisted
    // attribute from another.
    switch (a) {
    case 0x70: return '-';
    case 0xF0: return 'F';
    case 0x99: return '9';
    case 0x19: return '1';
    case 0x71: return 'b';
    case 0x07: return '7';
    default: return '?';
    }
}

// One cell's character in a golden file.
std::string char_text(uint8_t c) {
    // The arrows take several bytes in UTF-8, which is why this returns a string and not a char. A
    // framed row can therefore be longer than 82 bytes.
    if (c == 0x18) return "↑";
    if (c == 0x19) return "↓";
    if (c < 0x20 || c > 0x7E) return "?";
    return std::string(1, static_cast<char>(c));
}

std::string golden_path(const std::string& name) {
    return std::string(SOURCE_DIR) + "/tests/status/fixtures/" + name + ".txt";
}

}  // namespace

// Characters of both rows come first, then the attributes of both, in the order a golden file has
// them. Rows and columns count from 1.
std::string status_rows() {
    const uint8_t* cells = scr_image();
    std::string out;
    for (int row = 24; row <= 25; row++) {
        out += '|';
        for (int col = 1; col <= 80; col++) out += char_text(cell_char(cells, col, row));
        out += "|\n";
    }
    for (int row = 24; row <= 25; row++) {
        out += '|';
        for (int col = 1; col <= 80; col++) out += attr_code(cell_attr(cells, col, row));
        out += "|\n";
    }
    return out;
}

// Row lines start with '|', so a '#' on the screen is never mistaken for a comment. Empty lines
// are dropped as well, and each kept line gets its newline back even if the file's last line lacks
// one.
std::string status_golden(const std::string& name) {
    std::ifstream in(golden_path(name));
    std::string line, out;
    while (std::getline(in, line))
        if (!line.empty() && line[0] != '#') out += line + "\n";
    return out;
}

// The comment must be a single line: only its first line gets the '#' that makes status_golden
// drop it.
void status_golden_write(const std::string& name, const std::string& comment) {
    std::ofstream out(golden_path(name));
    out << "# " << comment << "\n" << status_rows();
}

// The first pass takes in the bytes. A lone ESC may still be the start of a longer sequence, so
// the fake clock is moved 10 ms past the limit and a second pass settles it.
void status_press(const std::string& bytes) {
    console_feed(bytes);
    door_kernel();
    clock_advance_ms(KBD_ESCAPE_MS + 10);  // a pending ESC is decided
    door_kernel();
}

}  // namespace fake

void StatusTest::SetUp() {
    KitTest::SetUp();
    // A fixed zone, set before anything is drawn, makes local times come out the same on every
    // machine.
    setenv("TZ", "UTC", 1);
    tzset();
    fake::clock_set_now(826036620);  // Tue 5 March 1996 14:37:00
    DoorControl& dc = door_control;
    str_copy(dc.user_name, "Pat Tester");
    kit_state.kit_initialised = true;
    // A failure here leaves SetUp at once, and GoogleTest then skips the test's body.
    ASSERT_EQ(queue_create(&kit_state.input_queue, QUEUE_DEFAULT_CAPACITY), 0);
    startup_complete();
    str_copy(dc.user_name, "Pat Tester");
    str_copy(dc.location, "Springfield, IL");
    dc.connect_speed = 28800;
    dc.node = 3;
    dc.security_level = 100;
    dc.time_left = 45;
    dc.user_ansi = true;
    dc.user_avatar = false;
    dc.sysop_next = false;
    dc.user_keyboard_on = true;
    dc.user_wants_chat = false;
    dc.info_type = INFO_EXITINFO_LARGE;
    dc.user_attribute_known = true;
    str_copy(dc.voice_phone, "555-123-4567");
    str_copy(dc.data_phone, "555-765-4321");
    str_copy(dc.last_call_date, "02-14-96");
    str_copy(dc.first_call_date, "11-03-91");
    str_copy(dc.birth_date, "03-06-70");
    dc.times_called = 417;
    dc.uploads = 12;
    dc.downloads = 85;
    dc.upload_kb = 640;
    dc.download_kb = 4210;
    // The four bytes cover a mixed pattern, all bits off, all bits on and another mix: 81h is
    // 10000001 and 0Ah is 00001010.
    dc.user_flags[0] = 0x81;
    dc.user_flags[1] = 0x00;
    dc.user_flags[2] = 0xFF;
    dc.user_flags[3] = 0x0A;
    str_copy(dc.last_caller, "Jo Miller");
    dc.system_calls = 12345;
    dc.event_status = 1;
    str_copy(dc.event_time, "03:30");
    dc.event_info[0] = 7;
    dc.msgs_posted = 23;
    dc.last_read_msg = 1042;
    dc.user_group = 4;
    // The sum is 65786; its low 16 bits are 250.
    dc.user_credit = 0x10000 + 250;  // the low 16 bits are shown
    str_copy(dc.user_alias, "Patty");
    str_copy(dc.user_comment, "Likes polls");
    str_copy(dc.chat_reason, "Question about the vote");
    dc.page_mode = 2;
    dc.page_start = 480;
    dc.page_end = 1320;
    // Drawn last, so page 0 shows the fields filled in above.
    draw(0);
}

void StatusTest::TearDown() {
    queue_destroy(kit_state.input_queue);
    // Cleared so that nothing reaches the destroyed queue through kit_state.
    kit_state.input_queue = nullptr;
}

// The refresh flag is up only for this one call. Left up, it would carry the forced redraw into
// the kernel passes a test runs afterwards.
void StatusTest::draw(int page) {
    door_control.status_refresh = true;
    door_set_status_line(page);
    door_control.status_refresh = false;
}

// In write mode the file is written first and then read back, so the comparison is against the
// rows just saved. The variable only has to exist; its value is not looked at. A missing golden
// reads as "" and fails, since the rows are never empty.
void StatusTest::expect_golden(const std::string& name, const std::string& comment) {
    if (getenv("STATUS_GOLDEN_WRITE") != nullptr) fake::status_golden_write(name, comment);
    EXPECT_EQ(fake::status_rows(), fake::status_golden(name)) << "golden file " << name;
}
