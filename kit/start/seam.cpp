// The seam's table: start-up, the exit for a kit's reason and the wait, for
// the layers below.
#include "kit/base/seam.h"

#include "kit/start/door_exit.h"
#include "kit/kernel/mt.h"

namespace tessaline::detail {

// One wait of at most a tick; with `for_output` it also ends on output room.
static void seam_yield(bool for_output) {
    if (for_output)
        mt_yield_output();
    else
        mt_yield();
}

const KitSeam kit_seam = {
    door_init,
    door_exit_for,
    seam_yield,
};

}  // namespace tessaline::detail
