// Quib, the voting booth door: its entry and main menu.
#pragma once

// Runs the door: prepares the kit, opens the caller's voter record and runs
// the main menu until the caller leaves. Never returns normally.
int quib_main(int argc, char** argv);
