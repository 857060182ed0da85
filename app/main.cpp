// The program's entry point.
#include "app/quib.h"

int main(int argc, char** argv) {
    return quib_main(argc, argv);
}
