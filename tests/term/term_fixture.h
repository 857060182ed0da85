// Fixture for the output tests: a started kit in remote mode with a port on
// the fake connection, so fake::link_take_sent() shows what the caller got.
#pragma once

#include <string>

#include "kit/tessaline.h"
#include "kit/line/com_port.h"
#include "kit/screen/screen.h"
#include "tests/support/fake_console.h"
#include "tests/support/fakes.h"

class TermTest : public KitTest {
protected:
    void SetUp() override {
        KitTest::SetUp();
        // What start-up completion leaves behind, without a drop file.
        kit_state.kit_initialised = true;
        door_control.current_attrib = -1;
        door_control.colour_delimiter = '`';
        door_control.always_clear = true;
        door_control.info_type = INFO_NONE;
        door_control.time_left = 60;  // the kernel ends a call whose time is up
        for (int i = 0; i < COLOUR_NAME_COUNT; ++i)
            str_copy(door_control.colour_names[i], format_colour_words[i]);
        ASSERT_EQ(scr_init(), 0);
        door_control.baud = 38400;
        ASSERT_EQ(com_alloc(&kit_state.port), COM_OK);
        ASSERT_EQ(com_open(kit_state.port), COM_OK);
    }
    void TearDown() override {
        com_free(kit_state.port);
        kit_state.port = nullptr;
    }
    // Bytes the caller received since the last call.
    static std::string sent() { return fake::link_take_sent(); }
    // Rows `first`..`last` of the local screen as text.
    static std::string local_rows(int first, int last) {
        return fake::screen_rows(scr_image(), first, last);
    }
    // Attribute of a local cell (1-based column and row).
    static int local_attr(int col, int row) { return fake::cell_attr(scr_image(), col, row); }
};

// Text of the ANSI SGR sequence with the given parameters.
inline std::string sgr(const std::string& params) { return "\x1b[" + params + "m"; }
