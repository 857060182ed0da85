// The program's entry point.
#include "app/quib.h"

// Starts the door.
int main(int argc, char** argv) {
    return quib_main(argc, argv);
}
