// The emulated 8259 pair.
#include "kit/platform/emu_pic.h"

namespace tessaline::detail {

// Requests are edge-triggered: only a low-to-high change latches a bit in irr, so a line held high
// asks once, and lowering it leaves a latched request pending. IRQ 9, for example, becomes bit 1
// of chip 1.
void emu_pic_set_line(EmuPic* pic, int irq, bool level) {
    irq &= 15;
    uint16_t bit = static_cast<uint16_t>(1u << irq);
    bool was = pic->lines & bit;
    if (level && !was) pic->chip[irq >> 3].irr |= static_cast<uint8_t>(1u << (irq & 7));
    pic->lines = static_cast<uint16_t>(level ? (pic->lines | bit) : (pic->lines & ~bit));
}

// Lowest-numbered bit of `bits` below `limit`, or -1.
static int first_bit(uint8_t bits, int limit) {
    for (int i = 0; i < limit; ++i)
        if (bits & (1u << i)) return i;
    return -1;
}

// Priority level of the chip's highest in-service bit (8 when none).
static int in_service_level(const EmuPicChip* chip) {
    int b = first_bit(chip->isr, 8);
    return b < 0 ? 8 : b;
}

// Moves the best unmasked request from irr to isr and returns its interrupt vector, or -1 when
// none outranks what is already in service.
int emu_pic_acknowledge(EmuPic* pic) {
    EmuPicChip* master = &pic->chip[0];
    EmuPicChip* slave = &pic->chip[1];
    int master_level = in_service_level(master);
    for (int irq = 0; irq < master_level; ++irq) {
        // Input 2 stands for the slave, so IRQ 8-15 rank between IRQ 1 and 3.
        if (irq == 2) {
            if (master->imr & 0x04) continue;
            int s = first_bit(slave->irr & ~slave->imr, in_service_level(slave));
            if (s < 0) continue;
            slave->irr &= static_cast<uint8_t>(~(1u << s));
            slave->isr |= static_cast<uint8_t>(1u << s);
            // Both chips are now in service, so each needs its own end of interrupt; until the
            // master's arrives, further slave requests wait.
            master->isr |= 0x04;
            return 0x70 + s;
        }
        uint8_t bit = static_cast<uint8_t>(1u << irq);
        if ((master->irr & bit) && !(master->imr & bit)) {
            master->irr &= static_cast<uint8_t>(~bit);
            master->isr |= bit;
            return 0x08 + irq;
        }
    }
    return -1;
}

uint8_t emu_pic_read(EmuPic* pic, uint16_t port) {
    EmuPicChip* chip = &pic->chip[port >= 0xA0 ? 1 : 0];
    return (port & 1) ? chip->imr : chip->irr;
}

void emu_pic_write(EmuPic* pic, uint16_t port, uint8_t value) {
    EmuPicChip* chip = &pic->chip[port >= 0xA0 ? 1 : 0];
    if (port & 1) {
        chip->imr = value;
        return;
    }
    if ((value & 0xE0) == 0x20) {  // non-specific end of interrupt
        // The lowest set bit is the latest acknowledged, since only higher priorities can nest.
        int b = first_bit(chip->isr, 8);
        if (b >= 0) chip->isr &= static_cast<uint8_t>(~(1u << b));
    }
}

}  // namespace tessaline::detail
