// door_get_answer, door_input_str, door_page and door_page_pause.
#include "kit/term/prompt.h"

#include <cstring>
#include <ctime>

#include "kit/base/control.h"
#include "kit/base/seam.h"
#include "kit/base/timer.h"
#include "kit/kernel/kernel.h"
#include "kit/kernel/mt.h"
#include "kit/line/com_port.h"
#include "kit/platform/host.h"
#include "kit/screen/screen.h"
#include "kit/term/colour.h"
#include "kit/term/output.h"
#include "kit/term/queue.h"

namespace tessaline::detail {

// Lower case of an ASCII letter; every other byte unchanged.
static char prompt_lower(char c) {
    return (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c;
}


// Waits for an allowed key; unknown keys are ignored silently. A wait only
// ends without a key when its kernel pass ended the session (with
// `exit_returns`): the prompt then returns at once, starting nothing again.
extern "C" TESSALINE_API char door_get_answer(const char* allowed) {
    if (!queue_wait_start(true)) return 0;
    if (allowed == nullptr || allowed[0] == '\0') {  // no key could ever answer
        kit_error(DOOR_ERROR_BAD_ARGUMENT);
        return 0;
    }
    for (;;) {
        char key = prompt_lower(queue_get_char(true));
        if (key == 0) return 0;  // the session ended
        for (const char* a = allowed; *a; a++) {
            if (prompt_lower(*a) == key) return *a;
        }
    }
}

// Backspace as terminals send it: BS (0x08), or DEL (0x7F), which most
// Linux terminals and telnet clients send for that key.
static bool prompt_is_erase(uint8_t key) {
    return key == 0x08 || key == 0x7F;
}

// Line input with echo, backspace and the character range.
extern "C" TESSALINE_API void door_input_str(char* buffer, int16_t max, uint8_t low, uint8_t high) {
    if (!queue_wait_start(true)) {
        if (buffer != nullptr && max >= 0) buffer[0] = '\0';
        return;
    }
    if (buffer == nullptr || max < 1 || low > high) {
        kit_error(DOOR_ERROR_BAD_ARGUMENT);
        return;
    }
    int count = 0;
    for (;;) {
        char ch = queue_get_char(true);
        if (ch == 0) {  // the session ended: the text so far
            buffer[count] = '\0';
            return;
        }
        auto u = static_cast<uint8_t>(ch);
        if (ch == '\r' || ch == '\n') {
            buffer[count] = '\0';
            door_disp_str("\n\r");
            return;
        }
        if (prompt_is_erase(u)) {
            if (count > 0) {
                door_disp_str("\b \b");
                count--;
            }
        } else if (u >= low && u <= high && count < max) {
            door_putch(ch);
            buffer[count++] = ch;
        }
    }
}

// Paging mode first, then the paging hours (across midnight when start > end).
bool prompt_sysop_available(int minute) {
    const DoorControl& dc = door_control;
    if (dc.page_mode == 0) return false;
    if (dc.page_mode == 1) return true;
    if (dc.page_start < dc.page_end) return minute >= dc.page_start && minute < dc.page_end;
    if (dc.page_start > dc.page_end) return minute >= dc.page_start || minute < dc.page_end;
    return true;  // equal: all day
}

// Minutes after midnight of the local time now.
static int prompt_local_minute() {
    time_t now = static_cast<time_t>(host.clock->now());
    tm local{};
    localtime_r(&now, &local);
    return local.tm_hour * 60 + local.tm_min;
}

// Shows the text and waits for Enter.
static void prompt_wait_enter() {
    door_disp_str(door_control.prompt_press_enter);
    door_get_answer("\r\n");
}

// Rings up to page_duration times, one dot and one bell a second; true
// when chat started.
static bool prompt_ring() {
    for (int ring = 0; ring < door_control.page_duration; ring++) {
        Timer second;
        timer_start(&second, 1000);
        door_putch('.');
        if (kit_state.page_answered) return true;
        door_putch(0x07);
        if (kit_state.page_answered) return true;
        door_kernel();
        while (!timer_elapsed(&second)) {
            door_sleep(0);
            door_kernel();
        }
    }
    return false;
}

// Asks for a reason, then pages the sysop or says he is not there.
extern "C" TESSALINE_API void door_page() {
    if (!queue_wait_start(true)) return;
    DoorControl& dc = door_control;
    int16_t saved = dc.current_attrib;
    door_clr_scr();
    door_set_attrib(dc.colour_chat_sysop);
    door_disp_str(dc.prompt_chat_reason);
    door_set_attrib(dc.colour_chat_user);
    door_putch('[');
    door_repeat((dc.user_ansi || dc.user_avatar) ? static_cast<char>(0xC4) : '-', 77);
    door_disp_str("]\n\r ");
    door_input_str(dc.chat_reason, 77, ' ', 0xFF);
    if (dc.chat_reason[0] != '\0') {
        dc.user_wants_chat = true;
        if (!prompt_sysop_available(prompt_local_minute())) {
            door_disp_str("\n\r");
            door_disp_str(dc.prompt_sysop_unavailable);
            prompt_wait_enter();
        } else {
            kit_state.status_update_now = true;
            door_kernel();
            if (kit_state.log_event) kit_state.log_event(8);
            door_set_attrib(dc.colour_chat_sysop);
            door_disp_str(dc.prompt_paging);
            if (dc.page_status_page != -1 && kit_state.status_page != 8 && kern_links.set_status_line)
                kern_links.set_status_line(static_cast<uint8_t>(dc.page_status_page));
            dc.user_num_pages++;
            kit_state.page_answered = false;
            if (!prompt_ring()) {
                door_disp_str(dc.prompt_no_response);
                prompt_wait_enter();
                door_disp_str("\n\r\n\r");
            }
        }
    }
    door_set_attrib(saved);
}

// The continue prompt: yes, non-stop or stop; the prompt is erased after.
extern "C" TESSALINE_API uint8_t door_page_pause(uint8_t* pausing) {
    if (!queue_wait_start(pausing != nullptr && *pausing != 0)) return 1;  // nobody to show more to: stop
    if (pausing == nullptr) {
        kit_error(DOOR_ERROR_BAD_ARGUMENT);
        return 0;
    }
    if (*pausing == 0) return 0;
    DoorControl& dc = door_control;
    ScrTextInfo info;
    scr_get_text_info(&info);
    door_set_attrib(dc.colour_continue_prompt);
    door_disp_str(dc.prompt_continue);
    door_set_attrib(info.attribute);
    // The prompt goes out before its answer is taken, also when the key was
    // typed ahead: the purge a stop key makes must not take it along, as
    // it is erased on the caller's screen afterwards.
    if (dc.baud != 0 && kit_state.port != nullptr) com_flush(kit_state.port);
    uint8_t result = 0;
    for (;;) {
        char key = prompt_lower(queue_get_char(true));
        if (key == 0) return 1;  // the session ended: stop
        if (key == prompt_lower(dc.key_continue_yes) || key == '\r' || key == ' ') break;
        if (key == prompt_lower(dc.key_continue_nonstop)) {
            *pausing = 0;
            break;
        }
        if (key == prompt_lower(dc.key_continue_no) || key == 's' || key == 0x03 || key == 0x0B ||
            key == 0x18) {
            if (dc.baud != 0 && kit_state.port != nullptr) com_purge_output(kit_state.port);
            result = 1;
            break;
        }
    }
    size_t length = dc.prompt_continue ? strlen(dc.prompt_continue) : 0;
    for (size_t i = 0; i < length; i++) door_disp_str("\b \b");
    return result;
}

}  // namespace tessaline::detail
