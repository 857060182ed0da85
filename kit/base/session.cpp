// The session's thread, the threads' own error codes and the hooks' context.
#include "kit/base/session.h"

#include <atomic>
#include <thread>

#include "kit/base/control.h"

namespace tessaline::detail {

namespace {

// The session's thread (none until a session starts) and the door's
// context for its hooks: asked from any thread.
struct SessionState {
    std::atomic<std::thread::id> owner{};
    std::atomic<void*> hook_context{};
} session;

// Each thread's own code of its last failure.
thread_local uint16_t thread_error = 0;

}  // namespace

bool session_thread_ok() {
    const std::thread::id owner = session.owner.load(std::memory_order_acquire);
    return owner == std::thread::id{} || owner == std::this_thread::get_id();
}

void session_claim() {
    session.owner.store(std::this_thread::get_id(), std::memory_order_release);
}

void session_reset() {
    session.owner.store(std::thread::id{}, std::memory_order_release);
    session.hook_context.store(nullptr, std::memory_order_release);
    thread_error = 0;
}

void kit_error(uint16_t code) {
    thread_error = code;
    const std::thread::id owner = session.owner.load(std::memory_order_acquire);
    if (owner == std::this_thread::get_id())
        door_control.last_error = code;
    else if (owner == std::thread::id{})  // no session yet: other threads may fail at the same moment
        std::atomic_ref<uint16_t>(door_control.last_error).store(code, std::memory_order_relaxed);
}

uint16_t kit_thread_error() {
    return thread_error;
}

extern "C" TESSALINE_API int door_last_error(void) {
    return thread_error;
}

extern "C" TESSALINE_API void door_set_hook_context(void* context) {
    session.hook_context.store(context, std::memory_order_release);
}

extern "C" TESSALINE_API void* door_hook_context(void) {
    return session.hook_context.load(std::memory_order_acquire);
}

}  // namespace tessaline::detail
