// The built-in names of the configuration file's keywords and of the custom
// drop-file line types. door_init copies them into the control block's
// `config_keywords` and `custom_line_keywords` where those entries are
// still empty, so an application may rename a keyword by filling its entry
// first; the configuration reader compares with the control block's copies.
#pragma once

#include "kit/base/control.h"

namespace tessaline::detail {

// Positions in `config_keywords`.
enum ConfigKeyword : int {
    KW_NODE, KW_BBS_DIR, KW_DOOR_DIR, KW_LOG_FILE_NAME, KW_DISABLE_LOGGING,
    KW_SUNDAY_PAGING_HOURS, KW_MONDAY_PAGING_HOURS, KW_TUESDAY_PAGING_HOURS,
    KW_WEDNESDAY_PAGING_HOURS, KW_THURSDAY_PAGING_HOURS, KW_FRIDAY_PAGING_HOURS,
    KW_SATURDAY_PAGING_HOURS, KW_MAXIMUM_DOOR_TIME, KW_SYSOP_NAME, KW_SYSTEM_NAME,
    KW_SWAPPING_DISABLE, KW_SWAPPING_DIR, KW_SWAPPING_NO_EMS, KW_LOCKED_BPS,
    KW_SERIAL_PORT, KW_CUSTOM_FILE_NAME, KW_CUSTOM_FILE_LINE, KW_INACTIVITY_TIMEOUT,
    KW_PAGE_DURATION, KW_CHAT_USER_COLOUR, KW_CHAT_SYSOP_COLOUR,
    KW_FILE_LIST_TITLE_COLOUR, KW_FILE_LIST_NAME_COLOUR, KW_FILE_LIST_SIZE_COLOUR,
    KW_FILE_LIST_DESCRIPTION_COLOUR, KW_FILE_LIST_OFFLINE_COLOUR, KW_PERSONALITY,
    KW_NO_FOSSIL, KW_PORT_ADDRESS, KW_PORT_IRQ, KW_RECEIVE_BUFFER, KW_TRANSMIT_BUFFER,
    KW_PAGE_PROMPT_COLOUR, KW_LOCAL_MODE, KW_POPUP_MENU_TITLE_COLOUR,
    KW_POPUP_MENU_BORDER_COLOUR, KW_POPUP_MENU_TEXT_COLOUR, KW_POPUP_MENU_KEY_COLOUR,
    KW_POPUP_MENU_HIGHLIGHT_COLOUR, KW_POPUP_MENU_HIGH_KEY_COLOUR, KW_NO_FIFO,
    KW_FIFO_TRIGGER_SIZE, KW_DISABLE_DTR, KW_NO_DTR_DISABLE,
    KW_COUNT,
};
static_assert(KW_COUNT == CONFIG_KEYWORD_COUNT);

// Positions in `custom_line_keywords`.
enum CustomLineType : int {
    CL_IGNORE, CL_COM_PORT, CL_FOSSIL_PORT, CL_MODEM_BPS, CL_LOCAL_MODE, CL_USER_NAME,
    CL_USER_FIRST_NAME, CL_USER_LAST_NAME, CL_ALIAS, CL_HOURS_LEFT, CL_MINUTES_LEFT,
    CL_SECONDS_LEFT, CL_ANSI, CL_AVATAR, CL_PAGE_PAUSING, CL_SCREEN_LENGTH,
    CL_SCREEN_CLEARING, CL_SECURITY, CL_CITY, CL_NODE, CL_SYSOP_NAME,
    CL_SYSOP_FIRST_NAME, CL_SYSOP_LAST_NAME, CL_SYSTEM_NAME, CL_RIP,
    CL_COUNT,
};
static_assert(CL_COUNT == CUSTOM_LINE_KEYWORD_COUNT);

extern const char* const config_keyword_names[CONFIG_KEYWORD_COUNT];
extern const char* const custom_line_type_names[CUSTOM_LINE_KEYWORD_COUNT];

}  // namespace tessaline::detail
