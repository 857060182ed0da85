// Test doubles for the platform seam: a clock that moves only when a test
// advances it, and an in-memory caller connection that records what the
// kit sends and feeds what the test queues.
#pragma once

#include <cstdint>
#include <string>

#include <gtest/gtest.h>

namespace fake {

// Clock
void clock_install();
void clock_advance_ms(uint64_t ms);
void clock_set_now(int64_t calendar_seconds);

// Caller connection
void link_install();
// What the caller has by the kit's next wait (the port's collected output
// is sent first): every byte so far, or those since the last take.
std::string link_sent();
std::string link_take_sent();
std::string link_written();         // what the connection has had so far, nothing flushed first
void link_feed(const std::string& bytes);
size_t link_input_left();           // fed bytes not yet read by the kit
void link_hang_up();                // the peer goes away (carrier lost)
bool link_dtr();                    // DTR as last set
std::string link_dtr_log();         // every DTR change: '1' raised, '0' dropped
void link_carrier_follows_dtr(bool on);  // a modem that drops carrier with DTR
uint64_t link_read_calls();         // reads and writes the kit made so far
uint64_t link_write_calls();

}  // namespace fake

// Fixture: resets the whole kit and installs the fake clock, connection,
// wait (tests/support/fake_wait.h) and console (tests/support/fake_console.h).
class KitTest : public ::testing::Test {
protected:
    void SetUp() override;
};
