// The control block: the one record through which a door and every module
// of the kit exchange the caller's data, the call's state and the kit's
// settings.
//
// Principles of operation
// - Every field is 0 at program start (empty text, null pointer); in C++
//   `door_control = DoorControl{};` restores that power-on state.
// - Fields stand in the order of their groups: drop-file location and port,
//   BBS information, caller record, call and kit state, keyword tables, hooks
//   and settings, texts, colours.
// - Texts are NUL-terminated arrays in code page 437; an over-long value is
//   cut to the array's size. Text pointers and hooks are plain pointers; a
//   hook is called only when it is not null.
// - Errors work like errno: a call that fails sets `last_error` to a
//   DoorError (door_error_text gives its text); a call that succeeds may
//   leave it as it was, so a door clears it before a call whose outcome it
//   reads. Each thread also has its own code, door_last_error.
// - Threads: the control block belongs to the thread that started the
//   session; other threads leave it alone (door_last_error is theirs).
//   door_error_text, door_version, door_last_error, str_copy and the hooks'
//   context are safe from any thread.
#pragma once

#include <tessaline/export.h>

#ifdef __cplusplus
extern "C" {
#endif

// A hook the kit calls at a moment of the call (before_exit_hook, hook_kernel, ...).
typedef void (*DoorHook)(void);
// A hook that opens something and says whether it did (log_open_hook).
typedef bool (*DoorOpenHook)(void);
// A status-line personality's handler, called with an event number (see status.h).
typedef void (*DoorEventHook)(uint8_t event);
// Called with each configuration line the kit does not know, the keyword upper-cased.
typedef void (*DoorConfigLineHook)(char* keyword, char* value);
// Called with each key of the sysop's keyboard that is no sysop key
// (hook_local_key), as a key word of <tessaline/keys.h>.
typedef void (*DoorKeyHook)(uint16_t key);
// Called with a message the kit would otherwise send to both sides (hook_status_message).
typedef void (*DoorTextHook)(const char* text);

// Values of `info_type`: which kind of drop file was read.
typedef enum InfoType {
    INFO_DORINFO = 0,          // DORINFOn.DEF or DORINFO1.DEF
    INFO_EXITINFO = 1,         // EXITINFO.BBS of 452 to 476 bytes
    INFO_EXITINFO_EXT = 2,     // EXITINFO.BBS of 1493 to 2362 bytes
    INFO_CHAIN_TXT = 3,        // CHAIN.TXT
    INFO_SFDOORS = 4,          // SFDOORS.DAT
    INFO_CALLINFO = 5,         // CALLINFO.BBS
    INFO_DOOR_SYS_LONG = 6,    // DOOR.SYS long form, not all 52 lines
    INFO_DOOR_SYS_SHORT = 7,   // DOOR.SYS short form
    INFO_EXITINFO_MID = 8,     // EXITINFO.BBS of 477 to 1492 bytes
    INFO_CUSTOM = 9,           // custom format from the configuration file
    INFO_DOOR_SYS_FULL = 10,   // DOOR.SYS long form, all 52 lines
    INFO_EXITINFO_LARGE = 11,  // EXITINFO.BBS of 2363 bytes or more
    INFO_DOOR32 = 12,          // DOOR32.SYS (never written back)
    INFO_NONE = 100,           // local mode, or no drop file
} InfoType;

// Values of `last_error` and door_last_error: why the last kit call that
// failed did (a call that succeeds may leave it as it was). Each call's
// page names its codes in ERRORS.
typedef enum DoorError {
    DOOR_ERROR_NONE = 0,
    DOOR_ERROR_NO_MEMORY = 1,        // no memory, or no room in a table of the kit
    DOOR_ERROR_NO_COLOUR = 2,        // a colour for a caller with neither ANSI nor AVATAR
    DOOR_ERROR_BAD_ARGUMENT = 3,     // a null pointer, a value out of range, a closed or foreign handle
    DOOR_ERROR_NO_FILE = 4,          // the file does not exist
    DOOR_ERROR_NO_PERSONALITY = 5,   // no personality of that name (or no room for one more)
    DOOR_ERROR_LOCAL_MODE = 7,       // not available in local mode
    DOOR_ERROR_FILE_BUSY = 8,        // another node holds the shared file
    DOOR_ERROR_FILE_ACCESS = 9,      // the system refused the file (errno says why)
    DOOR_ERROR_SESSION_ENDED = 10,   // the session has ended (door_exit); nothing starts it again
    DOOR_ERROR_WRONG_THREAD = 11,    // called from a thread other than the one that started the session
    DOOR_ERROR_FILE_HUNG = 12,       // the file system of a shared file stopped answering
} DoorError;

// A fixed English text for a DoorError ("the file does not exist"), for a
// message to the sysop or a binding's exception. Never starts the kit,
// safe from any thread.
// Returns: the text, never null; "unknown error" for a code the kit does
// not know. The text is a constant: it is not to be freed or changed.
// Errors: none; an unknown code is no failure.
// Example:
//   door_control.last_error = DOOR_ERROR_NONE;
//   if (!door_send_file("NEWS"))
//       door_log_write(door_error_text(door_control.last_error));
TESSALINE_API const char* door_error_text(int code);

// The library's own version at run time, which may differ from
// TESSALINE_VERSION_STRING of the headers a door was built with (a door
// built against 7.0 headers running with a 7.1 library). Never starts the
// kit, safe from any thread.
// Returns: the version as major.minor.patch ("7.1.0"), a constant text.
// Errors: none.
TESSALINE_API const char* door_version(void);

// The code of the calling thread's last failing kit call, in any thread:
// what `last_error` is for the session's thread, for every other one
// (worker threads that save scores). Never starts the kit, safe from any
// thread.
// Returns: a DoorError; DOOR_ERROR_NONE when no call of this thread has
// failed yet. A success may leave it as it was.
// Errors: none.
TESSALINE_API int door_last_error(void);

// Sizes of the control block's tables.
#define CONFIG_KEYWORD_COUNT 49
#define CUSTOM_LINE_KEYWORD_COUNT 25
#define COLOUR_NAME_COUNT 12
#define CUSTOM_KEY_MAX 16
#define LOG_MESSAGE_COUNT 14

// The control block's record: the caller, the call and the kit's settings.
typedef struct DoorControl {
    // Drop-file location and serial port
    char info_path[60];
    uint32_t baud;
    uint32_t connect_speed;
    uint16_t port_address;
    uint8_t port_irq;
    uint8_t com_method;
    uint8_t flow_control_mode;
    uint16_t receive_buffer_size;
    uint16_t transmit_buffer_size;
    uint8_t fifo_trigger_size;
    bool no_fifo;
    bool no_fossil;
    int16_t port_number;
    uint32_t command_line_value;

    // BBS information
    char system_name[40];
    char sysop_name[40];
    uint32_t system_calls;
    char last_caller[36];
    char time_log_date[9];
    uint8_t time_log[62];

    // Caller record (xi_ fields are EXITINFO.BBS pass-through)
    char user_name[36];
    char location[26];
    char user_password[16];
    char data_phone[16];
    char voice_phone[16];
    char last_call_time[6];
    char last_call_date[9];
    uint8_t user_attribute;
    uint8_t user_flags[4];
    uint32_t user_credit;
    uint32_t user_pending;
    uint16_t msgs_posted;
    uint32_t last_read_msg;
    uint16_t security_level;
    uint32_t times_called;
    uint32_t uploads;
    uint32_t downloads;
    uint32_t upload_kb;
    uint32_t download_kb;
    uint32_t today_download_kb;
    uint16_t time_used_today;
    uint16_t screen_length;
    uint8_t xi_byte_1;
    uint8_t user_attribute2;
    uint16_t user_group;
    uint8_t event_status;
    char event_time[6];
    uint8_t event_info[3];
    char xi_date_1[9];
    uint8_t xi_bytes_1[2];
    char login_time[6];
    char xi_date_2[9];
    int16_t time_left;
    uint8_t xi_bytes_2[8];
    uint16_t user_record_number;
    uint16_t xi_word_1;
    uint16_t user_num_pages;
    uint16_t xi_word_2;
    char xi_time_1[6];
    char xi_text_1[16];
    bool user_wants_chat;
    bool user_ansi;
    uint16_t xi_word_3;
    char xi_entries[50][9];
    uint8_t xi_entry_count;
    char user_alias[36];
    char user_comment[81];
    char first_call_date[9];
    uint8_t xi_block_1[200];
    char birth_date[9];
    char expiry_date[9];
    uint8_t screen_width;
    uint8_t xi_byte_2;
    uint8_t xi_byte_3;
    char xi_name_1[36];
    bool error_free_connect;
    bool sysop_next;
    uint8_t xi_byte_4;
    char xi_lines[5][41];
    uint8_t xi_bytes_3[3];
    char chat_reason[78];
    char call_sign[12];
    uint16_t xi_number_1;
    uint16_t xi_number_2;
    uint8_t xi_bytes_4[4];
    char user_sex;
    uint32_t xi_long_1;
    uint8_t xi_bytes_5[2];
    bool user_avatar;
    char xi_text_2[51];
    char xi_texts[3][51];
    uint32_t xi_long_2;
    uint32_t xi_long_3;
    char xi_date_3[9];
    uint16_t xi_word_4;
    bool user_rip;
    uint8_t xi_byte_5;
    uint8_t xi_byte_6;
    char xi_name_2[36];

    // Call and kit state
    uint8_t info_type;
    bool user_attribute_known;
    uint16_t node;
    bool always_clear;
    bool force_local;
    bool chat_active;
    uint16_t last_error;             // a DoorError
    bool last_key_local;
    bool logging_disabled;
    char log_file_name[80];
    uint16_t max_door_time;
    uint16_t time_withheld;
    uint8_t page_mode;
    uint16_t page_start;
    uint16_t page_end;
    bool page_pausing;
    int16_t page_status_page;
    bool user_keyboard_on;
    bool status_refresh;
    int16_t current_attrib;

    // Keyword tables (empty entries get the built-in names in door_init)
    char config_keywords[CONFIG_KEYWORD_COUNT][33];
    char custom_line_keywords[CUSTOM_LINE_KEYWORD_COUNT][33];

    // Hooks and kit settings
    DoorHook config_reader_hook;
    const char* config_file_name;
    DoorConfigLineHook config_line_hook;
    uint8_t colour_char;
    uint8_t colour_delimiter;
    char colour_names[COLOUR_NAME_COUNT][33];
    bool clear_on_exit;
    DoorEventHook status_handler_custom;
    bool rip_no_window_reset;
    uint16_t disable_flags;
    char dtr_disable_string[40];
    bool inactivity_suspended;
    bool emulate_baud;
    uint8_t custom_errorlevels[8];
    bool colour_full_always;
    uint16_t input_queue_size;
    uint16_t inactivity_timeout;
    uint16_t inactivity_warning;
    bool display_pause_allowed;
    bool display_stop_allowed;
    DoorOpenHook log_open_hook;
    const char* log_messages[LOG_MESSAGE_COUNT];
    DoorHook personality_hook;
    bool exit_returns;
    bool display_codes_off;
    uint8_t page_duration;
    char program_name[40];
    char program_version[40];
    bool silent_mode;
    bool status_enabled;
    bool spawn_time_free;
    bool swapping_disabled;
    bool swapping_no_ems;
    char swap_dir[80];
    DoorHook drop_file_missing_hook;
    DoorHook before_exit_hook;
    DoorHook hook_before_chat;
    DoorHook hook_after_chat;
    DoorHook hook_before_shell;
    DoorHook hook_after_shell;
    DoorTextHook hook_status_message;
    DoorHook hook_kernel;
    DoorKeyHook hook_local_key;     // each local key that is no sysop key, as its key word

    // Sysop keys: key words of <tessaline/keys.h> (DOOR_KEY_ALT_C, DOOR_KEY_F1,
    // ...; 0 = none), set by the personality when it is set up; a door may
    // change them after door_init.
    uint16_t key_chat;
    uint16_t key_shell;
    uint16_t key_drop_to_bbs;
    uint16_t key_hangup;
    uint16_t key_keyboard_off;
    uint16_t key_time_down;
    uint16_t key_lockout;
    uint16_t key_time_up;
    uint16_t key_status[9];          // shows status page n (8: none)
    uint16_t key_sysop_next;
    // Custom sysop keys: when key word custom_keys[i] is pressed, it is
    // stored in last_custom_key, the personality gets event 21, and
    // custom_key_fns[i] is called when set; the key is not queued.
    uint8_t custom_key_count;
    uint16_t custom_keys[CUSTOM_KEY_MAX];
    uint16_t last_custom_key;
    DoorHook custom_key_fns[CUSTOM_KEY_MAX];

    // Texts (defaults stored by start-up completion)
    const char* prompt_chat_ended;
    const char* prompt_after_shell;
    const char* prompt_chat_start;
    const char* prompt_before_shell;
    const char* prompt_chat_reason;
    const char* prompt_continue;
    char key_continue_yes;
    char key_continue_no;
    char key_continue_nonstop;
    const char* day_names[7];
    const char* ending_call_text;
    const char* exiting_text;
    const char* status_help_text;
    const char* prompt_inactivity_timeout;
    const char* prompt_inactivity_warning;
    const char* month_names[12];
    const char* status_keyboard_off_text;
    const char* prompt_sysop_unavailable;
    const char* prompt_no_response;
    const char* prompt_time_up;
    const char* status_offline_text;
    const char* prompt_paging;
    const char* prompt_press_enter;
    const char* sending_rip_text;
    const char* status_line1_text;
    const char* status_user_format;
    const char* status_line2_text;
    const char* status_sysop_next_text;
    const char* status_time_format;
    const char* prompt_time_warning;
    const char* status_want_chat_text;
    const char* command_line_help;

    // Colours (PC text attributes; defaults stored when still 0)
    uint8_t colour_chat_sysop;
    uint8_t colour_chat_user;
    uint8_t colour_list_description;
    uint8_t colour_list_name;
    uint8_t colour_list_offline;
    uint8_t colour_list_size;
    uint8_t colour_list_title;
    uint8_t colour_continue_prompt;
    uint8_t colour_menu_title;
    uint8_t colour_menu_border;
    uint8_t colour_menu_text;
    uint8_t colour_menu_key;
    uint8_t colour_menu_highlight;
    uint8_t colour_menu_high_key;
} DoorControl;

// The control block: the one instance the kit and the door share.
extern TESSALINE_API DoorControl door_control;

// Stores a pointer of the door's own for its hooks (null: none), which
// door_hook_context gives back inside every hook, so that a door keeps the
// state its hooks need without globals. The kit never reads or frees it.
// Never starts the kit, safe from any thread.
// Errors: none.
// Example:
//   struct Game { int passes; };
//   static void on_kernel(void) {
//       struct Game* game = door_hook_context();
//       game->passes++;
//   }
//   ...
//   struct Game game = {0};
//   door_set_hook_context(&game);
//   door_control.hook_kernel = on_kernel;
TESSALINE_API void door_set_hook_context(void* context);
// The pointer door_set_hook_context stored last, in a hook or anywhere
// else. Never starts the kit, safe from any thread.
// Returns: that pointer; null when none was stored.
// Errors: none.
TESSALINE_API void* door_hook_context(void);

// Copies `src` into the fixed-size text `dst` of `size` bytes, cutting it to
// size - 1 characters and always ending it with NUL; a null `src` is the
// empty text. A size of 0 copies nothing. Never starts the kit, safe from
// any thread.
//
// With the static library a door cannot have a function of its own of
// this name (nor timer_start, timer_elapsed, timer_wait): the link fails
// with a multiple definition. The shared library keeps its own str_copy
// for itself, whatever the door defines.
// Errors:
// - DOOR_ERROR_BAD_ARGUMENT: `dst` is null (with a size above 0); nothing
//   is written.
// Example:
//   str_copy(door_control.user_name, name, sizeof door_control.user_name);
//   // C++: str_copy(door_control.user_name, name);
TESSALINE_API void str_copy(char* dst, const char* src, size_t size);

#ifdef __cplusplus
}  // extern "C"

// Copies `src` into the fixed-size text `dst`, cut to fit (C++).
template <size_t N>
inline void str_copy(char (&dst)[N], const char* src) {
    str_copy(dst, src, N);
}
#endif
