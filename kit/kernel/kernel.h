// The kernel poll: the supervision pass every wait runs.
#pragma once

// One supervision pass: carrier, received bytes, local keys, status line,
// time charging, inactivity. Nested calls return at once.
void door_kernel();
