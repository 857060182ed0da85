// The sysop's status line on rows 24-25 of the local screen, and the
// personalities that give it its look and the sysop's function keys.
//
// Principles of operation
// - A status page is 0-7; 8 means no status line (the user window is then
//   the whole screen). While a page is shown the user window is rows 1-23.
// - A personality is one handler taking an event number: 0-7 draw page n
//   completely, 10-17 refresh the changing fields of page n - 10, 20 set-up
//   (sysop key table, custom keys, `page_status_page`), 21 a custom sysop
//   key was pressed (`last_custom_key`), 22 the personality is being
//   replaced. Handlers ignore events they have no use for.
// - The status switch (`door_set_status_line`) draws pages with the window
//   on the whole screen, the cursor hidden and scrolling off; the kernel
//   sends 10-17 with scrolling on, so handlers never write a character into
//   the bottom-right cell during an update (they put it with scr_puttext).
// - The personality table holds 12 entries, five at start ("STANDARD",
//   "REMOTEACCESS", "WILDCAT", "PCBOARD" and an empty one that never
//   matches); selection by name exists only once `pers_install` has run
//   (door_use_standard_services stores it in `personality_hook`).
//
// Interface summary
//   pers_install               makes selection by name available
//   door_set_personality       selects a personality by name
//   door_add_personality       appends an entry to the table
//   door_set_status_line       shows page 0-7 or removes the status line (8)
//   pers_show_page             the kernel's way to switch pages
//   pers_user_age              the caller's age from the drop file's birth date
//   pers_standard ... pers_wildcat   the four built-in handlers
#pragma once

#include <tessaline/status.h>

#include <cstddef>
#include <cstdint>
#include <string>

namespace tessaline::detail {

constexpr int PERS_TABLE_SIZE = 12;
constexpr uint8_t PERS_NONE = 255;  // no personality selected yet

// One entry of the personality table.
struct PersonalityEntry {
    char name[33];                 // upper-case name; empty never matches
    uint16_t top_row;              // user window under this personality, 1-based
    uint16_t bottom_row;
    void (*handler)(uint8_t event);
};

// Stores door_set_personality in `set_personality`.
void pers_install();
// door_set_status_line in the kernel's form (its page-switch link).
void pers_show_page(uint8_t page);
// Writes the caller's age in years, or "?", into `buffer` of `size` bytes.
void pers_user_age(char* buffer, size_t size);

// Built-in personality handlers.
void pers_standard(uint8_t event);
void pers_remoteaccess(uint8_t event);
void pers_pcboard(uint8_t event);
void pers_wildcat(uint8_t event);

// Index of the table's entry called `name` (any case), -1 when none is.
int pers_find(const char* name);
// The names of the table's entries, joined by ", ".
std::string pers_names();
// Index of the current personality, PERS_NONE when none is.
uint8_t pers_current();
// Puts the personality table and the handlers' flags back to program start.
void pers_reset();

// Drawing helpers shared by the personalities (whole-screen coordinates).

// One visible word of a row template: the column it starts in and its text.
struct PersWord {
    uint8_t column;
    const char* text;
};
// Writes `width` characters of row `row`: spaces with the words placed in them.
void pers_template(uint8_t row, int width, const PersWord* words, int count);
// Writes `text` from (column, row) in the current attribute.
void pers_text_at(uint8_t column, uint8_t row, const char* text);
// Writes `text` from (column, row) in `attribute` (which stays set).
void pers_text_attr(uint8_t column, uint8_t row, uint8_t attribute, const char* text);
// Puts a space in `attribute` into the bottom-right cell without scrolling.
void pers_corner(uint8_t attribute);
// True when `info_type` is one of the `count` listed values.
bool pers_info_type_in(const uint8_t* types, int count);
// Turns an MM-DD-YY date into DD-Mon-YY; false (and "") when it is not one.
bool pers_date_text(const char* date, char* out, size_t size);
// Local time of day now, in minutes after midnight.
int pers_minute_of_day();
// Resets the per-personality flags (pers_remoteaccess's keyboard mark).
void pers_remoteaccess_reset();

}  // namespace tessaline::detail
