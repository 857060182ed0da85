// The input event queue: the ring the kernel fills with keys and the
// door's input operations (kit/term/queue.h) empty.
//
// Principles of operation
// - Keys from the caller and from the sysop's keyboard reach the program
//   through one ring of `InputEvent`s; the kernel is the only producer
//   (inside door_kernel), the program the consumer (door_get_key and the
//   prompts). The ring is empty when the indexes are equal and full when
//   the write index is one behind the read index, so capacity - 1 events
//   wait at most: 127 keys of type-ahead with the default 128 slots.
// - Every push attempt, also one the full ring refuses, and every touch
//   sets the last-activity time that the kernel's inactivity check reads.
// - An extended key of the sysop's keyboard (or a sysop console) is two
//   events: NUL, then its scan code, marked INPUT_SCAN_CODE; queue_take_key
//   takes both as one key word.
// - Nothing here waits: the waits for a key are the door's input
//   operations, above the kernel.
#pragma once

#include <cstdint>

namespace tessaline::detail {

// Kinds of input event.
enum InputKind : uint16_t {
    INPUT_KEY = 0,        // a character; a local NUL is an extended key, its scan code follows
    INPUT_SCAN_CODE = 1,  // the scan code of the extended local key whose NUL came before
};

// One key event (4 bytes, copied by value).
struct InputEvent {
    uint16_t kind;        // an InputKind
    uint8_t from_remote;  // non-zero: from the caller; zero: local keyboard
    char key;             // the character, or the scan code
};

struct InputQueue {
    InputEvent* events;     // ring storage
    uint16_t capacity;      // number of slots
    uint16_t write_index;   // slot the next push fills
    uint16_t read_index;    // slot the next pop takes
    int64_t last_activity;  // calendar seconds of the last push attempt or touch
};

// Result codes of the queue operations.
enum QueueResult : int {
    QUEUE_OK = 0,
    QUEUE_FULL = 2,       // also: no memory at creation
    QUEUE_MISSING = 8,    // queue, event or place missing (or a capacity below 2)
    QUEUE_TIME_OUT = 11,  // a wait's time limit ran out (queue_pop)
};

// Default number of slots when `input_queue_size` is 0.
constexpr uint16_t QUEUE_DEFAULT_CAPACITY = 128;

// Creates a zero-filled queue of `capacity` slots into *where.
int queue_create(InputQueue** where, uint16_t capacity);
// Frees a queue and its storage.
void queue_destroy(InputQueue* queue);
// True when at least one event waits.
bool queue_has_event(const InputQueue* queue);
// Events the ring can still take (capacity - 1 when empty); a missing
// queue takes everything (its pushes are dropped anyway).
uint16_t queue_room(const InputQueue* queue);
// Adds an event (dropped when the ring is full); always counts as activity.
int queue_push(InputQueue* queue, const InputEvent* event);
// Takes the oldest event into *out without waiting; false when none waits.
bool queue_take_event(InputQueue* queue, InputEvent* out);
// Throws away every waiting event.
void queue_clear(InputQueue* queue);
// Calendar seconds of the last activity.
int64_t queue_last_activity(const InputQueue* queue);
// Makes now the last activity.
void queue_touch(InputQueue* queue);
// Takes the next whole key without waiting: a character, or an extended
// key's key word (scan code high, 0 low) from its two events; a NUL from the
// caller is no key and is dropped. 0 when no key waits; *local tells whether
// the key came from the sysop's side.
uint16_t queue_take_key(InputQueue* queue, bool* local);

}  // namespace tessaline::detail
