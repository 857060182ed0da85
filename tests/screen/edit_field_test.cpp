// The local edit field: keys from the input queue edit the text in place.
#include <cstring>
#include <string>

#include "kit/tessaline.h"
#include "tests/support/fake_console.h"
#include "tests/support/fakes.h"

namespace {

// Each test queues all its keys before calling the field, which then runs through them without
// anyone typing.
class EditFieldTest : public KitTest {
protected:
    void SetUp() override {
        KitTest::SetUp();
        ASSERT_EQ(scr_init(), 0);
        // The capacity must hold a whole test's keys at once, as nothing drains the queue while
        // they are pushed; the longest run here is 43.
        ASSERT_EQ(queue_create(&kit_state.input_queue, 128), QUEUE_OK);
    }
    void TearDown() override {
        queue_destroy(kit_state.input_queue);
        // Clearing the pointer keeps the shared kit state from naming a destroyed queue after the
        // test.
        kit_state.input_queue = nullptr;
    }
    // Queues local keys (a NUL and the next byte are an extended key and its
    // scan code); they must end with Enter, the field waits otherwise.
    static void keys(const std::string& typed) {
        bool scan_code = false;
        for (char c : typed) {
            InputEvent e{scan_code ? INPUT_SCAN_CODE : INPUT_KEY, 0, c};
            // A failed ASSERT leaves only this helper, not the calling test, which would go on
            // with an incomplete queue.
            ASSERT_EQ(queue_push(kit_state.input_queue, &e), QUEUE_OK);
            // Only a NUL that is not itself a scan code starts a pair. For "\0H!" the NUL goes in
            // as a key, H as its scan code and '!' as a key again.
            scan_code = c == '\0' && !scan_code;
        }
    }
    // The field's cells on row 14 from column 23, fillers shown as '#'.
    static std::string field(int width) {
        std::string s;
        for (int col = 23; col < 23 + width; col++) {
            const uint8_t ch = fake::cell_char(scr_image(), col, 14);
            // Other bytes pass through unchanged, so code page 437 letters can be compared
            // directly.
            s += ch == 0xB1 ? '#' : static_cast<char>(ch);
        }
        return s;
    }
};

struct EditCase {
    const char* name;
    const char* initial;
    // A std::string can carry a NUL inside, but then needs an explicit length, as in the extended
    // key case.
    std::string typed;
    int result;
    const char* text;
};

TEST_F(EditFieldTest, KeysEditTheText) {
    // The first key decides: a letter clears the initial text, while backspace or even an ignored
    // Escape keeps it for editing. Four backspaces turn "Sysop Name" into "Sysop ", then "Man" is
    // appended. The literal after \x07 is split because B would be read as another hex digit.
    const EditCase cases[] = {
        {"enter keeps the initial text", "Sysop Name", "\r", 13, "Sysop Name"},
        {"line feed ends too", "Sysop Name", "\n", 10, "Sysop Name"},
        {"a letter first replaces the text", "Sysop Name", "Bob\r", 13, "Bob"},
        {"backspace first edits the text", "Sysop Name", "\b\b\b\bMan\r", 13, "Sysop Man"},
        {"backspace on an empty field", "", "\b\bA\r", 13, "A"},
        {"DEL erases as backspace does", "Sysop", "\x7f\x7fX\r", 13, "SysX"},
        {"after any key letters append", "Sysop", std::string("\x1b" "Z\r"), 13, "SysopZ"},
        {"extended key and its scan code ignored", "Sysop", std::string("\0H!\r", 4), 13, "Sysop!"},
        {"controls ignored", "", "\tA\x07" "B\r", 13, "AB"},
        {"code page 437 letters accepted", "", "\x82t\xE9\r", 13, "\x82t\xE9"},
    };
    for (const EditCase& c : cases) {
        SCOPED_TRACE(c.name);
        // Room for the 35 characters passed as the limit, plus the terminating NUL.
        char buffer[36];
        strcpy(buffer, c.initial);
        keys(c.typed);
        EXPECT_EQ(scr_edit_field(23, 14, buffer, 35), c.result);
        EXPECT_STREQ(buffer, c.text);
        // The field draws 36 cells, one more than the text limit, and the 37th must stay blank.
        // "Bob" gives 3 letters, 33 fillers and a space.
        EXPECT_EQ(field(37), std::string(c.text) + std::string(36 - strlen(c.text), '#') + " ");
        ScrTextInfo i{};
        scr_get_text_info(&i);
        EXPECT_EQ(i.cursor_x, 23 + strlen(c.text));
        EXPECT_EQ(i.cursor_y, 14);
    }
}

// Of the 40 x's the first 35 are kept and five dropped. Backspace then removes the 35th and y
// takes its place, leaving 34 x's and a y.
TEST_F(EditFieldTest, TheThirtySixthKeyIsIgnored) {
    char buffer[36] = "";
    const std::string typed(40, 'x');
    keys(typed + "\by\r");
    EXPECT_EQ(scr_edit_field(23, 14, buffer, 35), 13);
    EXPECT_EQ(std::string(buffer), std::string(34, 'x') + "y");
    EXPECT_EQ(field(37), std::string(34, 'x') + "y# ");
}

// With no queue there is nothing to wait for, so the field draws its text and returns 13, the same
// result as Enter.
TEST_F(EditFieldTest, WithoutAQueueTheFieldEndsAtOnce) {
    queue_destroy(kit_state.input_queue);
    kit_state.input_queue = nullptr;
    char buffer[36] = "Sysop";
    EXPECT_EQ(scr_edit_field(23, 14, buffer, 35), 13);
    EXPECT_STREQ(buffer, "Sysop");
    EXPECT_EQ(field(6), "Sysop#");
}

}  // namespace
