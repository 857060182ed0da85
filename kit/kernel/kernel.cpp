// The kernel poll (empty until supervision lands).
#include "kit/kernel/kernel.h"

void door_kernel() {}
