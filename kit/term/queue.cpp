// The waits for a key, door_get_key, the whole keys and door_clear_keybuffer.
#include "kit/term/queue.h"

#include "kit/base/control.h"
#include "kit/base/seam.h"
#include "kit/base/timer.h"
#include "kit/kernel/kernel.h"
#include "kit/kernel/mt.h"
#include "kit/line/com_port.h"
#include "kit/platform/host.h"

namespace tessaline::detail {

// Waits, running the kernel between yields, until an event is there.
int queue_pop(InputQueue* queue, InputEvent* out, uint32_t limit_ms) {
    if (queue == nullptr || out == nullptr) return QUEUE_MISSING;
    if (!queue_has_event(queue)) {
        bool limited = limit_ms != 0 && limit_ms != 0xFFFFFFFFu;
        Timer limit;
        if (limited) timer_start(&limit, limit_ms);
        door_kernel();
        // A pass may end the session; with `exit_returns` door_exit comes
        // back here after freeing the queue.
        if (kit_state.input_queue != queue) return QUEUE_MISSING;
        while (!queue_has_event(queue)) {
            if (limited && timer_elapsed(&limit)) return QUEUE_TIME_OUT;
            // Blocks until a key, the limit or the kernel's next deadline.
            mt_yield_until(limited ? timer_end_ms(&limit) : UINT64_MAX, true);
            door_kernel();
            if (kit_state.input_queue != queue) return QUEUE_MISSING;
        }
    }
    queue_take_event(queue, out);
    return QUEUE_OK;
}

// Waits, running the kernel between yields, until an event is queued or
// host.clock->millis() reaches `until`; false when none came, or when a pass
// ended the session (with `exit_returns`, door_exit frees the queue).
static bool queue_wait_event(InputQueue* queue, uint64_t until) {
    while (!queue_has_event(queue)) {
        if (host.clock->millis() >= until) return false;
        mt_yield_until(until, true);
        door_kernel();
        if (kit_state.input_queue != queue) return false;
    }
    return true;
}

// A wait whose kernel pass ended the session (`exit_returns`): no key,
// and the reason in last_error.
static uint16_t ended_in_wait() {
    if (kit_state.session_ended) kit_error(DOOR_ERROR_SESSION_ENDED);
    return 0;
}

// The start of a key wait; a refused one that would wait sleeps a tick.
bool queue_wait_start(bool wait) {
    if (kit_start()) return true;
    if (wait) mt_wait_alone(-1, host.clock->millis() + TIMER_TICK_MS);
    return false;
}

// One kernel pass, then whole keys until one is there or the wait is over.
static uint16_t queue_key_until(uint64_t until, bool* local) {
    door_kernel();
    for (;;) {
        InputQueue* q = kit_state.input_queue;
        if (q == nullptr) return ended_in_wait();  // a pass ended the session (`exit_returns`)
        uint16_t key = queue_take_key(q, local);
        if (key != 0) return key;
        if (!queue_wait_event(q, until)) return kit_state.input_queue == nullptr ? ended_in_wait() : 0;
    }
}

// A whole key, noting its side.
extern "C" TESSALINE_API uint16_t door_get_key_code(uint8_t wait) {
    if (!queue_wait_start(wait != 0)) return 0;
    bool local = false;
    uint16_t key = queue_key_until(wait ? UINT64_MAX : 0, &local);
    if (key != 0) door_control.last_key_local = local;
    return key;
}

// A whole key within the time limit.
extern "C" TESSALINE_API uint16_t door_wait_key(uint32_t timeout_ms) {
    if (!queue_wait_start(timeout_ms != 0)) return 0;
    bool local = false;
    uint16_t key = queue_key_until(host.clock->millis() + timeout_ms, &local);
    if (key != 0) door_control.last_key_local = local;
    return key;
}

// Whole keys until a character key comes (or none waits, when not waiting).
char queue_get_char(bool wait) {
    for (;;) {
        uint16_t key = door_get_key_code(wait ? 1 : 0);
        if (key == 0) return 0;
        if (!DOOR_KEY_IS_EXTENDED(key)) return static_cast<char>(key);
    }
}

// One kernel pass, then the next key (waiting when asked).
extern "C" TESSALINE_API char door_get_key(uint8_t wait) {
    if (!queue_wait_start(wait != 0)) return 0;
    door_kernel();
    InputQueue* q = kit_state.input_queue;
    if (q == nullptr) {
        if (wait) door_sleep(0);  // no queue (the kit has shut down): callers' loops still yield
        return static_cast<char>(ended_in_wait());
    }
    if (!wait && !queue_has_event(q)) return 0;
    InputEvent e;
    if (queue_pop(q, &e, 0) != QUEUE_OK) return static_cast<char>(ended_in_wait());
    door_control.last_key_local = e.from_remote == 0;
    return e.key;
}

// Forgets what was typed ahead, on both sides.
extern "C" TESSALINE_API void door_clear_keybuffer() {
    if (!kit_start()) return;
    queue_clear(kit_state.input_queue);
    kern_forget_caller_keys();
    if (door_control.baud != 0 && kit_state.port != nullptr) com_purge_input(kit_state.port);
    door_kernel();
}

}  // namespace tessaline::detail
