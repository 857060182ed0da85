// Every declaration of the kit, public and internal, for the kit's own
// tests and tools. Doors include <tessaline/tessaline.h>, the public
// interface alone.
//
// The kit's internals are in namespace tessaline::detail, so that a door's
// own global names never meet them; a file that includes this header sees
// them unqualified.
#pragma once

#include <tessaline/tessaline.h>

#include "kit/base/control.h"
#include "kit/base/file.h"
#include "kit/base/timer.h"
#include "kit/config/cmdline.h"
#include "kit/config/config.h"
#include "kit/start/door_exit.h"
#include "kit/start/kit_reset.h"
#include "kit/display/display_file.h"
#include "kit/kernel/kernel.h"
#include "kit/kernel/may_act_on.h"
#include "kit/kernel/mt.h"
#include "kit/kernel/notice.h"
#include "kit/line/com_port.h"
#include "kit/line/connect.h"
#include "kit/log/log.h"
#include "kit/platform/host.h"
#include "kit/screen/box.h"
#include "kit/screen/screen.h"
#include "kit/status/pers.h"
#include "kit/term/colour.h"
#include "kit/term/edit_field.h"
#include "kit/term/format.h"
#include "kit/term/output.h"
#include "kit/term/prompt.h"
#include "kit/term/queue.h"

using namespace tessaline::detail;
