// The emulated PC the direct UART driver runs on (the production MachineOps
// table, host.machine).
//
// Principles of operation
// - One bus: the 8259 pair at 0x20/0x21 and 0xA0/0xA1, and, while attached,
//   one emulated 16550 at its base address; other ports read 0xFF, as an
//   empty ISA bus does. The interrupt vector table holds 256 handlers; an
//   unset entry is a handler that only returns.
// - The interrupt mask is the bus lock (a recursive mutex): `cli` takes it,
//   `sti` releases it, and every port access takes it for its duration. The
//   line pump delivers interrupts while holding it, so the installed handler
//   never runs concurrently with main-line code that has interrupts off.
// - The line pump (machine_round) moves bytes between the caller's
//   connection (host.link) and the UART's line buffers, passes the modem
//   inputs (CTS, carrier) in and DTR/RTS changes out, and delivers pending
//   interrupts. Over a connection with a file descriptor, one host thread
//   runs it, sleeping in poll until the connection has input (or has hung
//   up) or room for what the UART sent, or the main line changed a
//   register; only a line whose carrier a look alone shows (a modem line)
//   keeps it on a tick. Over a test double (no descriptor) it runs whenever
//   the main line waits (manual mode).
// - After delivering interrupts the pump signals the wake descriptor, so a
//   main line waiting for received bytes or transmit room wakes at once; a
//   hang-up the pump sees reaches the main line the same way, as a modem
//   status interrupt.
#pragma once

#include <cstddef>
#include <cstdint>

#include "kit/platform/emu_pic.h"
#include "kit/platform/emu_uart.h"
#include "kit/platform/host.h"

namespace tessaline::detail {

// One round of the line pump (outside the bus lock).
void machine_round();
// What the pump waits for.
struct MachinePumpWants {
    bool input;   // input from the connection
    bool output;  // room to write what the UART sent
    bool hangup;  // a hang-up of the connection (the caller is still there)
    bool tick;    // a look once a tick: carrier shows only to a look (a modem line)
};
void machine_pump_wants(MachinePumpWants* wants);
// Writes out what the UART has sent, for at most `max_ms` (at detach).
void machine_flush_line(int max_ms);

// Inspection and set-up for tests (call with no pump thread running).
EmuUart* machine_uart();
EmuPic* machine_pic();
void machine_set_bios_com(int n, uint16_t address);

struct MachineIo {
    uint16_t port;
    uint8_t value;
};
// Port writes since the last clear (the most recent 256).
size_t machine_io_log(const MachineIo** entries);
void machine_io_log_clear();

void machine_reset();

// The host thread and wake descriptors (machine_posix.cpp).
bool machine_posix_start();
bool machine_posix_hangup_wakes();
void machine_posix_stop();
void machine_posix_kick();
void machine_posix_signal();
void machine_posix_wait(int timeout_ms);
int machine_posix_wake_fd();

}  // namespace tessaline::detail
