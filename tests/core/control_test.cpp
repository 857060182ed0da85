// The control block: power-on state and reset by value.
#include <cstring>

#include "kit/tessaline.h"
#include "tests/support/fakes.h"

using ControlTest = KitTest;

TEST_F(ControlTest, PowerOnStateIsZeroWithSharedStateDefaults) {
    EXPECT_EQ(door_control.baud, 0u);
    EXPECT_EQ(door_control.user_name[0], '\0');
    EXPECT_EQ(door_control.config_reader_hook, nullptr);
    // These four values are not zero, so a reset that merely cleared the memory would fail here.
    EXPECT_EQ(kit_state.config_node, -1);
    EXPECT_EQ(kit_state.locked_baud, 1u);
    EXPECT_EQ(kit_state.locked_port, -1);
    EXPECT_EQ(kit_state.status_page, 8);
}

TEST_F(ControlTest, ResetRestoresPowerOnState) {
    door_control.time_left = 42;
    str_copy(door_control.user_name, "Someone");
    kit_state.kit_initialised = true;
    kit_reset();
    EXPECT_EQ(door_control.time_left, 0);
    EXPECT_STREQ(door_control.user_name, "");
    EXPECT_FALSE(kit_state.kit_initialised);
}

TEST_F(ControlTest, StrCopyCutsToFieldSize) {
    // The source has 49 characters. A length one below the array's size shows that the last byte
    // is kept for the terminator.
    str_copy(door_control.location, "A location far longer than twenty-five characters");
    EXPECT_EQ(strlen(door_control.location), sizeof door_control.location - 1);
    // A null source empties the field, so the text cut to size above must not survive.
    str_copy(door_control.location, nullptr);
    EXPECT_STREQ(door_control.location, "");
}

TEST_F(ControlTest, LastKeywordAndFirstCustomLineTypeAreIndependent) {
    str_copy(door_control.config_keywords[CONFIG_KEYWORD_COUNT - 1], "NODTRDISABLE");
    str_copy(door_control.custom_line_keywords[0], "IGNORE");
    // Both slots are filled before this write. If the two tables overlapped, the X would turn up
    // in the first custom keyword.
    door_control.config_keywords[CONFIG_KEYWORD_COUNT - 1][0] = 'X';
    EXPECT_STREQ(door_control.custom_line_keywords[0], "IGNORE");
}
