// SIGWINCH for every terminal of the door: one catcher, installed while
// someone watches, counts the signals (a lock-free atomic, safe in a
// handler). The local console repaints and the caller's terminal connection
// reads its size again when the count has moved since it last looked. The
// signal interrupts the kit's poll, so the next pass sees the change.
#include <atomic>
#include <csignal>
#include <signal.h>

#include "kit/platform/host.h"

namespace tessaline::detail {

namespace {

struct ResizePosixState {
    std::atomic<uint32_t> count;
    int watchers;
    struct sigaction previous;  // SIGWINCH's disposition before the first watcher
};

ResizePosixState resize_posix;
static_assert(std::atomic<uint32_t>::is_always_lock_free, "the count must be safe in a handler");

void on_resize(int) { resize_posix.count.fetch_add(1); }

}  // namespace

void resize_posix_watch(bool on) {
    if (on && resize_posix.watchers++ == 0) {
        struct sigaction act {};
        act.sa_handler = on_resize;
        sigemptyset(&act.sa_mask);
        // Calls that can be restarted are; poll() never is, so the kit's
        // wait returns at once.
        act.sa_flags = SA_RESTART;
        sigaction(SIGWINCH, &act, &resize_posix.previous);
    } else if (!on && resize_posix.watchers > 0 && --resize_posix.watchers == 0) {
        sigaction(SIGWINCH, &resize_posix.previous, nullptr);
    }
}

uint32_t resize_posix_count() {
    return resize_posix.count.load();
}

}  // namespace tessaline::detail
