// The input event queue's ring.
#include "kit/base/input_queue.h"

#include <new>

#include "kit/platform/host.h"

namespace tessaline::detail {

// Allocates the ring and its record; both or nothing.
int queue_create(InputQueue** where, uint16_t capacity) {
    if (where == nullptr) return QUEUE_MISSING;
    *where = nullptr;
    if (capacity < 2) return QUEUE_MISSING;  // a ring needs a free slot
    InputQueue* q = new (std::nothrow) InputQueue{};
    InputEvent* events = new (std::nothrow) InputEvent[capacity]{};
    if (q == nullptr || events == nullptr) {
        delete q;
        delete[] events;
        return QUEUE_FULL;
    }
    q->events = events;
    q->capacity = capacity;
    q->last_activity = host.clock->now();
    *where = q;
    return QUEUE_OK;
}

// Frees the storage and the record.
void queue_destroy(InputQueue* queue) {
    if (queue == nullptr) return;
    delete[] queue->events;
    delete queue;
}

// At least one event between the indexes.
bool queue_has_event(const InputQueue* queue) {
    return queue != nullptr && queue->write_index != queue->read_index;
}

// Free slots: one slot always stays empty to tell full from empty.
uint16_t queue_room(const InputQueue* queue) {
    if (queue == nullptr || queue->capacity < 2) return UINT16_MAX;
    int used = (queue->write_index + queue->capacity - queue->read_index) % queue->capacity;
    return static_cast<uint16_t>(queue->capacity - 1 - used);
}

// Notes the activity, then stores the event unless the ring is full.
int queue_push(InputQueue* queue, const InputEvent* event) {
    if (queue == nullptr || event == nullptr) return QUEUE_MISSING;
    queue->last_activity = host.clock->now();
    uint16_t next = static_cast<uint16_t>((queue->write_index + 1) % queue->capacity);
    if (next == queue->read_index) return QUEUE_FULL;
    queue->events[queue->write_index] = *event;
    queue->write_index = next;
    return QUEUE_OK;
}

// The oldest event, if one waits.
bool queue_take_event(InputQueue* queue, InputEvent* out) {
    if (!queue_has_event(queue)) return false;
    *out = queue->events[queue->read_index];
    queue->read_index = static_cast<uint16_t>((queue->read_index + 1) % queue->capacity);
    return true;
}

// Empties the ring.
void queue_clear(InputQueue* queue) {
    if (queue == nullptr) return;
    queue->read_index = queue->write_index;
}

// Time of the last push attempt or touch.
int64_t queue_last_activity(const InputQueue* queue) {
    return queue ? queue->last_activity : 0;
}

// Makes now the last activity.
void queue_touch(InputQueue* queue) {
    if (queue) queue->last_activity = host.clock->now();
}

// Takes the events of one key; a lone scan code (its NUL was taken by
// door_get_key) is that extended key all the same.
uint16_t queue_take_key(InputQueue* queue, bool* local) {
    while (queue_has_event(queue)) {
        InputEvent e = queue->events[queue->read_index];
        queue->read_index = static_cast<uint16_t>((queue->read_index + 1) % queue->capacity);
        if (local) *local = e.from_remote == 0;
        const auto byte = static_cast<uint8_t>(e.key);
        if (e.kind == INPUT_SCAN_CODE) return static_cast<uint16_t>(byte << 8);
        if (byte != 0) return byte;
        if (e.from_remote) continue;  // a NUL the caller sent
        if (queue_has_event(queue) && queue->events[queue->read_index].kind == INPUT_SCAN_CODE) continue;
    }
    return 0;
}

}  // namespace tessaline::detail
