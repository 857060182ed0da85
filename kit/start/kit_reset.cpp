// Resets every module of the kit. Each module with private state adds its
// <prefix>_reset() here.
#include "kit/start/kit_reset.h"

#include "kit/base/control.h"
#include "kit/base/dry_run.h"
#include "kit/base/field_path.h"
#include "kit/base/input_queue.h"
#include "kit/base/session.h"
#include "kit/config/cmdline.h"
#include "kit/config/config.h"
#include "kit/config/rlogin_boards.h"
#include "kit/config/warnings.h"
#include "kit/start/door_exit.h"
#include "kit/start/handover.h"
#include "kit/start/node_pool.h"
#include "kit/start/startup.h"
#include "kit/display/display_file.h"
#include "kit/display/emulator.h"
#include "kit/dropfile/dropfile.h"
#include "kit/dropfile/dropfile_door32.h"
#include "kit/dropfile/dropfile_text.h"
#include "kit/dropfile/exitinfo.h"
#include "kit/kernel/file_error.h"
#include "kit/kernel/kbd.h"
#include "kit/kernel/kernel.h"
#include "kit/kernel/mt.h"
#include "kit/kernel/shared_file.h"
#include "kit/line/com_port.h"
#include "kit/line/connect.h"
#include "kit/line/link_filter.h"
#include "kit/line/winsize.h"
#include "kit/log/log.h"
#include "kit/platform/file_worker.h"
#include "kit/platform/host.h"
#include "kit/platform/machine.h"
#include "kit/screen/screen.h"
#include "kit/spawn/spawn.h"
#include "kit/status/pers.h"
#include "kit/sysop/chat.h"
#include "kit/sysop/sysop.h"
#include "kit/term/format.h"
#include "kit/term/output.h"

namespace tessaline::detail {

void kit_reset() {
    // The queue outlives a reset only as a leak: free it first.
    if (kit_state.input_queue) queue_destroy(kit_state.input_queue);
    kit_state.input_queue = nullptr;
    log_reset();
    spawn_reset();
    emu_reset_all();
    display_reset();
    chat_reset();
    control_reset();
    session_reset();
    field_path_reset();
    warnings_reset();
    check_reset();
    startup_reset();
    exit_reset();
    dropfile_reset();
    dropfile_text_reset();
    door32_reset();
    exitinfo_reset();
    link_filter_reset();
    winsize_reset();
    handover_reset();
    node_pool_reset();  // before the host's tables go back: a fake's node is let go by the fake
    host_reset();
    output_reset();
    format_reset();
    cmdline_reset();
    connect_reset();
    config_reset();
    rlogin_boards_reset();
    mt_reset();
    kern_reset();
    kbd_reset();
    scr_reset();
    sysop_reset();
    com_reset();
    machine_reset();
    pers_reset();
    shared_file_reset();
    fworker_reset();
    file_error_reset();
}

}  // namespace tessaline::detail
