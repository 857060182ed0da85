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
//   runs it, sleeping in poll; over a test double (no descriptor) it runs
//   whenever the main line waits (manual mode).
// - After delivering interrupts the pump signals the wake descriptor, so a
//   main line waiting for received bytes or transmit room wakes at once.
#pragma once

#include <cstddef>
#include <cstdint>

#include "kit/platform/emu_pic.h"
#include "kit/platform/emu_uart.h"
#include "kit/platform/host.h"

// One round of the line pump (outside the bus lock).
void machine_round();
// What the pump waits for: input from the connection, room to write to it.
void machine_pump_wants(bool* input, bool* output);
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
void machine_posix_stop();
void machine_posix_kick();
void machine_posix_signal();
void machine_posix_wait(int timeout_ms);
int machine_posix_wake_fd();
