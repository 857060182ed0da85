// The emulated pair of 8259 interrupt controllers of a PC: master at ports
// 0x20/0x21 (IRQ 0-7, vectors 0x08-0x0F), slave at 0xA0/0xA1 (IRQ 8-15,
// vectors 0x70-0x77) cascaded on the master's IRQ 2.
//
// Principles of operation
// - Edge-triggered: a rising edge on an IRQ input sets its request bit.
// - A request is acknowledged when it is not masked (for the slave, the
//   master's IRQ 2 too) and no request of the same or higher priority is in
//   service; acknowledging moves it to in-service and gives its vector.
// - Writing 0x20 to a command port is a non-specific end of interrupt: it
//   clears that controller's highest-priority in-service bit.
#pragma once

#include <cstdint>

namespace tessaline::detail {

struct EmuPicChip {
    uint8_t imr{0xFF};
    uint8_t irr{};
    uint8_t isr{};
};

struct EmuPic {
    EmuPicChip chip[2]{{0xB8, 0, 0}, {0xFF, 0, 0}};  // power-on masks
    uint16_t lines{};                               // IRQ input levels
};

// Sets the level of IRQ `irq` (0-15); a rising edge requests an interrupt.
void emu_pic_set_line(EmuPic* pic, int irq, bool level);
// Acknowledges the highest-priority deliverable request; its vector, or -1.
int emu_pic_acknowledge(EmuPic* pic);
// Port access for 0x20, 0x21, 0xA0, 0xA1.
uint8_t emu_pic_read(EmuPic* pic, uint16_t port);
void emu_pic_write(EmuPic* pic, uint16_t port, uint8_t value);

}  // namespace tessaline::detail
