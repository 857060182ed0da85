// Kit start-up: door_init runs on the first call of any public operation.
#pragma once

// Starts the kit: fills the control block from the drop file, the
// configuration and the command line, then completes start-up.
void door_init();
