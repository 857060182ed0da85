// Sysop chat mode.
#include "kit/sysop/chat.h"

#include <cstring>

#include "kit/base/control.h"
#include "kit/base/seam.h"
#include "kit/kernel/kernel.h"
#include "kit/kernel/mt.h"
#include "kit/log/log.h"
#include "kit/term/colour.h"
#include "kit/term/output.h"
#include "kit/term/queue.h"

namespace tessaline::detail {

namespace {

// A word that reaches 70 characters is no longer collected and stays where it stands; a wrap moves
// only words of 1 to 69.
constexpr int WORD_MAX = 70;
constexpr int LINE_FULL = 75;  // the 76th character breaks the line

// One session's state, shared by the functions below. `word` holds what was typed since the last
// space or line break, so that a wrap can move it; `column` counts the characters on the line, 0
// to 75.
struct ChatState {
    int16_t saved_attrib = 0;
    bool sysop_colour_on = false;
    char word[79] = {};
    int word_length = 0;
    int column = 0;
} chat;

// Empties the word buffer.
void clear_word() {
    chat.word_length = 0;
    chat.word[0] = '\0';
}

// Calls a sysop hook with `in_sysop_hook` set around it.
void call_sysop_hook(DoorHook hook) {
    if (hook == nullptr) return;
    kit_state.in_sysop_hook = true;
    hook();
    kit_state.in_sysop_hook = false;
}

// Echoes a printable character and wraps the line after its 76th.
void printable(char key) {
    door_putch(key);
    if (key == ' ')
        clear_word();
    else if (chat.word_length < WORD_MAX) {
        chat.word[chat.word_length++] = key;
        chat.word[chat.word_length] = '\0';
    }
    // The 76th character finds the column at 75 and goes on to the wrap. If it is a space, the
    // word is already empty and only a line break follows.
    if (chat.column < LINE_FULL) {
        ++chat.column;
        return;
    }
    if (chat.word_length >= 1 && chat.word_length < WORD_MAX) {
        // With "hello" ending on the 76th character: five backspaces, five blanks over the old
        // copy, a line break, the word again, and column becomes 5.
        char erase[2 * WORD_MAX + 1];
        memset(erase, '\b', static_cast<size_t>(chat.word_length));
        memset(erase + chat.word_length, ' ', static_cast<size_t>(chat.word_length));
        erase[2 * chat.word_length] = '\0';
        door_disp_str(erase);
        door_disp_str("\n\r");
        door_disp_str(chat.word);
        chat.column = chat.word_length;
    } else {
        door_disp_str("\n\r");
        chat.column = 0;
    }
    clear_word();
}

}  // namespace

extern "C" TESSALINE_API void door_chat() {
    if (!kit_own_thread()) return;
    door_control.chat_active = true;
    if (!kit_start()) {
        door_control.chat_active = false;
        return;
    }
    chat_run();
}

void chat_run() {
    chat.saved_attrib = door_control.current_attrib;
    kit_state.page_answered = true;
    // Cleared before the kernel pass, so that a status line redrawn there no longer shows the
    // request.
    door_control.user_wants_chat = false;
    kit_state.status_update_now = true;
    door_kernel();

    // Set before the hook runs: a hook that clears it calls the chat off ahead of the start
    // prompt.
    door_control.chat_active = true;
    call_sysop_hook(door_control.hook_before_chat);
    if (!door_control.chat_active) {
        chat_end();
        return;
    }

    door_set_attrib(door_control.colour_chat_sysop);
    if (door_control.prompt_chat_start) door_disp_str(door_control.prompt_chat_start);
    chat.sysop_colour_on = true;
    if (kit_state.log_event) kit_state.log_event(LOG_CHAT_START);
    clear_word();
    chat.column = 0;

    while (door_control.chat_active) {
        char key = queue_get_char(false);
        bool local = door_control.last_key_local;
        // Key 0 means nothing was typed and must not switch the colour.
        if (key != 0 && local != chat.sysop_colour_on) {
            door_set_attrib(local ? door_control.colour_chat_sysop : door_control.colour_chat_user);
            chat.sysop_colour_on = local;
        }
        // Where char is signed, a byte such as 0xE9 would be negative and fail the printable test.
        uint8_t k = static_cast<uint8_t>(key);
        // DEL is the backspace key of most terminals: never a character here.
        if (k >= 0x20 && k != 0x7F) {
            printable(key);
        } else if (k == 0x08 || k == 0x7F) {
            door_disp_str("\b \b");
            if (chat.word_length > 0) chat.word[--chat.word_length] = '\0';
            if (chat.column > 0) --chat.column;
        } else if (k == 0x0D) {
            door_disp_str("\n\r");
            clear_word();
            chat.column = 0;
        } else if (k == 0x1B && local) {
            // The caller's Esc fails the `local` test and is ignored. `chat_active` is still set
            // here; chat_end clears it.
            break;
        } else {
            // Nothing to echo: wait in the poll for a key or the next tick.
            door_sleep(0);
        }
    }
    chat_end();
}

void chat_end() {
    door_set_attrib(door_control.colour_chat_sysop);
    if (door_control.prompt_chat_ended) door_disp_str(door_control.prompt_chat_ended);
    call_sysop_hook(door_control.hook_after_chat);
    if (kit_state.log_event) kit_state.log_event(LOG_CHAT_END);
    // Restored after the prompt and the hook, so that no colour set by them outlasts the chat.
    door_set_attrib(chat.saved_attrib);
    door_control.chat_active = false;
}

void chat_reset() {
    chat = ChatState{};
}

}  // namespace tessaline::detail
