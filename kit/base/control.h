// The control block (declared in <tessaline/control.h>) and the shared kit
// state kept beside it, which only the kit's modules see.
//
// - The shared kit state used by several modules lives in `kit_state`; its
//   initial values are those of program start.
#pragma once

#include <cstddef>
#include <cstdint>

#include <tessaline/control.h>

#include "kit/base/timer.h"

namespace tessaline::detail {

struct ComPort;
struct InputQueue;

using DoorPersonalityHook = bool (*)(const char* name);
using DoorLogEventHook = bool (*)(int message);
using DoorLogCloseHook = void (*)(int errorlevel);
using DoorLogTextHook = bool (*)(const char* text);

// "Node auto" in the configuration file: the node comes from the pool.
constexpr int16_t CONFIG_NODE_AUTO = -2;

// Shared kit state used by more than one module. Default member initialisers
// are the values at program start, so `kit_state = KitState{};` resets it.
struct KitState {
    ComPort* port{};                  // serial port object (null until start-up completion)
    InputQueue* input_queue{};        // input event queue (null until door_init)
    bool exit_from_atexit{};          // door_exit was started by the kit's exit handler
    bool kit_initialised{};           // door_init has run
    bool session_ended{};             // door_exit ended the session: nothing starts the kit again
    bool config_reading{};            // the configuration reader is running
    bool config_reentry{};            // the reader's own nested door_init call
    int16_t config_node{-1};          // configuration "Node"; -1 = not given, CONFIG_NODE_AUTO = "auto"
    bool node_pool_asked{};           // -N auto: the node comes from the pool
    uint16_t node_pool_first{1};      // "NodePool FIRST-LAST": the numbers the pool hands out
    uint16_t node_pool_last{64};
    bool node_from_pool{};            // this session's node was taken from the pool
    uint32_t locked_baud{1};          // speed imposed by start-up completion; 1 = none
    int16_t locked_port{-1};          // port imposed by start-up completion; -1 = none
    bool command_line_handled{};      // the application handed its command line to the kit
    uint16_t command_line_flags{};    // 0x0001 speed given, 0x0002 port given
    char* saved_directory{};          // start-up directory saved by "DoorDir"
    uint32_t drop_file_baud{};        // `baud` as the drop file gave it
    int16_t initial_time_left{};      // `time_left` as the drop file gave it
    int64_t door_start_time{};        // calendar seconds when door_init ran
    int64_t caller_last_key{};        // calendar seconds of the caller's last key (0: none yet)
    uint8_t status_page{8};           // status page shown; 8 = none
    bool status_page_in_dropfile{};   // status page exchanged through EXITINFO.BBS
    uint8_t dropfile_status_page{};   // status page read from EXITINFO.BBS
    DoorEventHook status_handler{};   // current personality's status-line handler
    DoorPersonalityHook set_personality{};  // selects a personality by name
    char personality_name[33]{};      // configuration "Personality"
    bool config_system_name_set{};    // configuration "SystemName" given: local mode's `location`
    char config_system_name[40]{};    // its value (held back from `system_name` until after start-up)
    bool config_sysop_name_set{};     // configuration "SysopName" given: local mode's user name
    char config_sysop_name[40]{};     // its value (held back from `sysop_name` until after start-up)
    bool status_update_now{};         // update the status line at the next kernel pass
    uint8_t last_exit_reason{};       // exit reason minus 1; 0 = the program's own exit
    Timer kernel_timer{};             // 250 ms between kernel passes from output; zero = run out
    bool page_answered{};             // the sysop started chat while paging
    bool in_sysop_hook{};             // a chat or shell hook is running
    DoorLogEventHook log_event{};     // write standard log entry n
    DoorLogCloseHook log_close{};     // close the log at exit with the errorlevel
    DoorLogTextHook log_text{};       // write a line of text to the open log
};

extern KitState kit_state;

// Resets the control block and the shared kit state to their power-on values.
void control_reset();

// Ends the process with `errorlevel` & 0xFF through the normal exit path
// (exit handlers run, streams are flushed).
[[noreturn]] void sys_exit(int errorlevel);

// The errorlevel of an end outside the normal exit (exit handler, SIGTERM,
// SIGINT): 6, or what the custom errorlevel table gives for it.
int door_exit_abnormal_errorlevel();

}  // namespace tessaline::detail
