// tessaline-console: watch and type on a running node's local screen.
#include "kit/tessaline.h"
#include "kit/sysop/viewer.h"

int main(int argc, char** argv) {
    return viewer_main(argc, argv);
}
