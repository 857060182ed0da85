// Shut-down: door_exit settles the time, writes the drop file back, hangs
// up when asked, hands the local screen back and ends the program with the
// errorlevel.
#pragma once

void door_exit(int errorlevel, bool hangup);
