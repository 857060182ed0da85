// Test double of the kit's blocking wait: instead of sleeping, every wait
// moves the fake clock on by its timeout (one tick), so waits of minutes run
// in microseconds and nothing blocks.
#pragma once

#include <cstdint>

namespace fake {

void wait_install();
// Number of waits since installation.
uint64_t wait_count();
// Waits that asked for output room.
uint64_t wait_output_count();
// Descriptors watched for input by the last wait.
int wait_last_read_count();

}  // namespace fake
