// Start-up completion: defaults, time limits, speed rules, the serial port,
// the local screen, the kernel clocks, the status line and the log.
#pragma once

// Called once by door_init, at its end.
void startup_complete();
