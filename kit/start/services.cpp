// door_use_standard_services: the configuration reader, the log and the
// personalities, linked in with one call.
#include <tessaline/session.h>

#include "kit/base/control.h"
#include "kit/base/seam.h"
#include "kit/config/config.h"
#include "kit/log/log.h"
#include "kit/status/pers.h"

namespace tessaline::detail {

// Stores the three hooks through which door_init reaches those services.
extern "C" TESSALINE_API void door_use_standard_services() {
    if (!kit_own_thread()) return;
    door_control.config_reader_hook = config_reader;
    door_control.log_open_hook = log_open;
    door_control.personality_hook = pers_install;
}

}  // namespace tessaline::detail
