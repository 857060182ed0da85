// The platform seam: every host service the kit needs, reached through plain
// tables of function pointers.
//
// Principles of operation
// - Kit modules never call POSIX directly for these services; they call
//   through `host`. Production fills it with the POSIX tables (the
//   `*_posix.cpp` files, the only ones allowed to include system headers
//   such as <termios.h>, <poll.h>, <sys/ioctl.h> or <dirent.h>); tests
//   install fakes (tests/support).
// - Each service is one const table, chosen once and kept in `host`.
// - `host_reset()` puts the production tables back.
#pragma once

#include <cstddef>
#include <cstdint>

// Clock: 55 ms ticks since program start, milliseconds for short timeouts,
// and calendar time.
struct ClockOps {
    int32_t (*ticks)();       // 55 ms clock ticks since program start
    uint64_t (*millis)();     // monotonic milliseconds since program start
    int64_t (*now)();         // calendar time in seconds (time())
};

// The caller's connection: a file descriptor of some kind (tty, socket,
// pipe, standard input/output) or a test double. All calls are
// non-blocking; waiting happens in the kit's poll.
struct LinkOps {
    // Reads up to `size` bytes; returns the count, 0 when nothing is waiting,
    // -1 when the peer has gone (end of file, error, hang-up).
    long (*read)(uint8_t* buffer, size_t size);
    // Writes up to `size` bytes; returns the count accepted (0 when the
    // buffer is full), -1 when the peer has gone.
    long (*write)(const uint8_t* bytes, size_t size);
    // Carrier: true while the peer is there.
    bool (*carrier)();
    // Bytes written but not yet sent.
    long (*pending)();
    // Raises or drops DTR (drop hangs up a connection without modem lines).
    void (*set_dtr)(bool on);
    void (*purge_input)();
    void (*purge_output)();
    // File descriptor to wait on, or -1 (test doubles).
    int (*fd)();
};

struct HostOps {
    const ClockOps* clock;
    const LinkOps* link;   // null while no connection is open
};

extern HostOps host;
extern const ClockOps clock_posix_ops;

// Puts the production tables back into `host`.
void host_reset();
