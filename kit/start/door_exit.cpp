// Shut-down: settles the caller's time, lets the application finish, writes
// the drop file back, closes the log, hangs up when asked, hands the local
// screen back, frees the port and the queue and ends the program.
//
// Drop files are written back whole or not at all: the new version goes to
// a temporary file beside the original and is renamed over it, so a door
// killed half-way leaves the BBS the old file, never a truncated one.
#include "kit/start/door_exit.h"

#include <cerrno>
#include <cstdlib>
#include <cstring>

#include "kit/base/control.h"
#include "kit/base/file.h"
#include "kit/base/input_queue.h"
#include "kit/base/seam.h"
#include "kit/dropfile/dropfile.h"
#include "kit/dropfile/dropfile_text.h"
#include "kit/dropfile/exitinfo.h"
#include "kit/kernel/file_error.h"
#include "kit/kernel/mt.h"
#include "kit/kernel/sig.h"
#include "kit/line/com_port.h"
#include "kit/platform/file_worker.h"
#include "kit/platform/host.h"
#include "kit/screen/box.h"
#include "kit/screen/screen.h"
#include "kit/start/node_pool.h"
#include "kit/sysop/sysop.h"
#include "kit/term/output.h"

namespace tessaline::detail {

namespace {

// Module state.
struct ExitState {
    bool exit_in_progress{};  // door_exit is running; a nested call returns at once
    uint8_t next_reason{};    // the reason door_exit_for gives the door_exit it calls
    uint8_t reason{};         // why the last door_exit began (EXIT_BY_DOOR: the door's call)
    int errorlevel{-1};       // the errorlevel it ends with; -1 before any
};

ExitState exit_state;

constexpr uint32_t DRAIN_LIMIT_MS = 10000;   // output drain before hanging up
constexpr uint64_t CARRIER_WAIT_MS = 5000;   // wait for the modem to drop carrier
constexpr size_t PATH_SIZE = HOST_PATH_SIZE;

}  // namespace

// Parts of door_exit.
static void settle_time();
static void write_back(bool hang_up);
static void hang_up_line();
static void hand_back_screen();

// Write-back through a temporary file.
static void write_exit_info_whole(bool hang_up);
static void write_text_drop_file(bool (*writer)(const char* path));

// Ends the door. The order matters: the caller's time is settled before
// the application's hook sees it, the drop file is written back from the
// start-up directory before the log closes, and the line is hung up while
// the "ending call" notice is still on the local screen.
extern "C" TESSALINE_API void door_exit(int errorlevel, bool hang_up) {
    if (!kit_own_thread()) return;  // another thread's session
    if (exit_state.exit_in_progress) return;  // a nested call: the first one goes on
    if (kit_state.session_ended && !kit_state.kit_initialised) {
        // Nothing is left to shut down: the process ends as asked, or the
        // call returns, starting nothing.
        kit_error(DOOR_ERROR_SESSION_ENDED);
        if (!door_control.exit_returns) sys_exit(errorlevel);
        return;
    }
    exit_state.exit_in_progress = true;
    exit_state.reason = exit_state.next_reason;
    exit_state.next_reason = EXIT_BY_DOOR;
    exit_state.errorlevel = errorlevel & 0xFF;
    if (!kit_state.kit_initialised) door_init();
    settle_time();
    door_control.baud = kit_state.drop_file_baud;  // the drop file gets the speed it gave
    if (door_control.before_exit_hook != nullptr) door_control.before_exit_hook();
    const char* notice = hang_up ? door_control.ending_call_text : door_control.exiting_text;
    ScrBox* popup = notice != nullptr ? scr_popup(notice) : nullptr;
    if (kit_state.saved_directory != nullptr) {
        if (!fworker_on_hung_share(kit_state.saved_directory)) change_dir(kit_state.saved_directory);
        free(kit_state.saved_directory);
        kit_state.saved_directory = nullptr;
    }
    write_back(hang_up);
    dropfile_free_lines();
    if (kit_state.log_close != nullptr) kit_state.log_close(errorlevel);
    if (kit_state.port != nullptr && hang_up) hang_up_line();
    scr_popup_close(popup);
    hand_back_screen();
    sysop_stop();  // viewers told, console socket removed
    if (kit_state.port != nullptr) {
        com_close(kit_state.port);
        com_free(kit_state.port);
        kit_state.port = nullptr;
    }
    if (kit_state.input_queue != nullptr) {
        queue_destroy(kit_state.input_queue);
        kit_state.input_queue = nullptr;
    }
    node_pool_release();  // the node is free for the next session
    kit_state.kit_initialised = false;
    kit_state.session_ended = true;  // later calls start nothing (door_new_session does)
    exit_state.exit_in_progress = false;
    if (kit_state.exit_from_atexit) return;  // the process is ending already
    sig_watch(false);
    if (!door_control.exit_returns) sys_exit(errorlevel);
}

// Notes the kit's reason for the door_exit it calls.
void door_exit_for(ExitReason reason, int errorlevel, bool hang_up) {
    if (exit_state.exit_in_progress) return;
    exit_state.next_reason = static_cast<uint8_t>(reason);
    door_exit(errorlevel, hang_up);
}

// Why the last door_exit began.
extern "C" TESSALINE_API int door_exit_reason() {
    if (!kit_own_thread()) return EXIT_BY_DOOR;
    return exit_state.reason;
}

// The errorlevel of the last door_exit.
extern "C" TESSALINE_API int door_exit_errorlevel() {
    if (!kit_own_thread()) return -1;
    return exit_state.errorlevel;
}

// At the process end without door_exit: the same shut-down, with the
// errorlevel of an abnormal end for the log.
void kit_exit_handler() {
    if (!kit_state.kit_initialised) return;
    kit_state.exit_from_atexit = true;
    door_exit_for(EXIT_UNEXPECTED, door_exit_abnormal_errorlevel(), false);
}

// Back to the state of program start.
void exit_reset() {
    exit_state = ExitState{};
}

// Gives back the withheld minutes and charges the caller, on top of the
// time the BBS counts itself, the minutes taken beyond the time spent here.
static void settle_time() {
    DoorControl& dc = door_control;
    dc.time_left = static_cast<int16_t>(dc.time_left + dc.time_withheld);
    int64_t seconds = host.clock->now() - kit_state.door_start_time;
    uint32_t elapsed = static_cast<uint32_t>(seconds) / 60;
    int32_t charged = static_cast<int32_t>(kit_state.initial_time_left) - dc.time_left -
                      static_cast<int32_t>(elapsed);
    int32_t used = static_cast<int32_t>(dc.time_used_today) + charged;
    if (used < 0) used = 0;  // time given beyond what was used today
    if (used > 0xFFFF) used = 0xFFFF;
    dc.time_used_today = static_cast<uint16_t>(used);
}

// True when the drop file of `info_type` is written back at exit.
static bool text_written_back(uint8_t info_type) {
    switch (info_type) {
        case INFO_CHAIN_TXT:
        case INFO_SFDOORS:
        case INFO_DOOR_SYS_LONG:
        case INFO_DOOR_SYS_FULL:
        case INFO_DOOR_SYS_SHORT: return true;
        default: return false;  // DORINFO, CALLINFO.BBS, custom, DOOR32.SYS, none: left as the BBS wrote them
    }
}

std::vector<ExitWriteBack> exit_write_back_paths() {
    std::vector<ExitWriteBack> paths;
    if (door_control.user_attribute_known && exitinfo.held && exitinfo.path[0] != '\0')
        paths.push_back({exitinfo.path, exitinfo.owner});
    if (text_written_back(door_control.info_type) && dropfile.drop_file_path[0] != '\0')
        paths.push_back({dropfile.drop_file_path, dropfile.drop_file_owner});
    return paths;
}

// EXITINFO.BBS when one was read, then the text drop file by its kind.
static void write_back(bool hang_up) {
    // A drop file on a share that stopped answering is left as it is: a
    // call there would hold the door.
    if (fworker_on_hung_share(dropfile.drop_file_path) || fworker_on_hung_share(exitinfo.path)) return;
    if (door_control.user_attribute_known) write_exit_info_whole(hang_up);
    switch (door_control.info_type) {
        case INFO_CHAIN_TXT: write_text_drop_file(write_chain_txt); break;
        case INFO_SFDOORS: write_text_drop_file(write_sfdoors); break;
        case INFO_DOOR_SYS_LONG:
        case INFO_DOOR_SYS_FULL:
        case INFO_DOOR_SYS_SHORT: write_text_drop_file(write_door_sys); break;
        default: break;  // DORINFO, CALLINFO.BBS, custom, none: left as the BBS wrote them
    }
}

// Drains the output, drops DTR until the modem lets carrier go (at most
// 5 seconds, waiting in the kit's poll) and raises it again for the BBS.
static void hang_up_line() {
    ComPort* port = kit_state.port;
    door_wait_drain(DRAIN_LIMIT_MS);
    com_set_dtr(port, false);
    uint64_t deadline = host.clock->millis() + CARRIER_WAIT_MS;
    for (;;) {
        uint8_t carrier = 0;
        com_carrier(port, &carrier);
        if (carrier == 0 || host.clock->millis() > deadline) break;
        mt_yield();
    }
    com_set_dtr(port, true);
}

// The whole screen in grey on black, cleared or with the door's last picture.
static void hand_back_screen() {
    scr_window(1, 1, 80, 25);
    scr_set_attrib(0x07);
    if (door_control.clear_on_exit) {
        scr_clear();
    } else {
        scr_gotoxy(1, 1);
    }
    scr_shutdown();
}

// Writes a text drop file to a new temporary file beside it and renames
// that over the original; a writer that fails leaves the original
// untouched. Where no temporary file can be made beside it, the file is
// written in place (never through a symbolic link planted in its place).
// A file that is no longer the one read (another user's, a link, a second
// name) is left alone and named.
static void write_text_drop_file(bool (*writer)(const char* path)) {
    const char* target = dropfile.drop_file_path;
    if (target[0] == '\0') return;
    char why[256];
    if (!dropfile_may_write_back(target, dropfile.drop_file_owner, why, sizeof why)) {
        file_refusal_report("write back", target, why);
        return;
    }
    char temp[PATH_SIZE];
    errno = 0;
    if (!host.replace_file->make_temp(target, temp, sizeof temp)) {
        if (!writer(target)) file_error_report("write back", target, errno);
    } else if (writer(temp)) {
        if (!host.replace_file->commit(temp, target)) file_error_report("write back", target, errno);
    } else {
        const int error = errno;
        host.replace_file->discard(temp);
        file_error_report("write back", target, error);
    }
}

// EXITINFO.BBS keeps the bytes beyond the record: the file is copied whole,
// the record patched in the copy, and the copy renamed over the original.
// Where no copy can be made beside it, the record is written in place.
static void write_exit_info_whole(bool hang_up) {
    char target[sizeof exitinfo.path];
    char temp[sizeof exitinfo.path];
    str_copy(target, exitinfo.path);
    if (target[0] == '\0' || !exitinfo.held) return;  // none read, or written already
    char why[256];
    if (!dropfile_may_write_back(target, exitinfo.owner, why, sizeof why)) {
        exitinfo.held = false;
        file_refusal_report("write back", target, why);
        return;
    }
    errno = 0;
    if (!host.replace_file->copy(target, temp, sizeof temp)) {
        if (!write_exit_info(hang_up)) file_error_report("write back", target, errno);
        return;
    }
    str_copy(exitinfo.path, temp);
    if (write_exit_info(hang_up)) {
        if (!host.replace_file->commit(temp, target)) file_error_report("write back", target, errno);
    } else {
        const int error = errno;
        host.replace_file->discard(temp);
        file_error_report("write back", target, error);
    }
    str_copy(exitinfo.path, target);
}

}  // namespace tessaline::detail
