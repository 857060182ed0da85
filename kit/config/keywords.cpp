// The built-in keyword names of the configuration file.
#include "kit/config/keywords.h"

namespace tessaline::detail {

// Supplies the default spellings that keyword positions stand for: a name's index here must equal
// its enumerator in `ConfigKeyword`, as "LockedBPS" at 18 matches KW_LOCKED_BPS. The static_assert
// in the header compares only the counts, so two swapped names still compile but change each
// other's meaning, and a name left out leaves a null pointer at the end. Add or move an entry in
// the enum and here together. Keep names within the 32 characters that count in a comparison.
const char* const config_keyword_names[CONFIG_KEYWORD_COUNT] = {
    "Node",                       // 0
    "BBSDir",                     // 1
    "DoorDir",                    // 2
    "LogFileName",                // 3
    "DisableLogging",             // 4
    "SundayPagingHours",          // 5
    "MondayPagingHours",          // 6
    "TuesdayPagingHours",         // 7
    "WednesdayPagingHours",       // 8
    "ThursdayPagingHours",        // 9
    "FridayPagingHours",          // 10
    "SaturdayPagingHours",        // 11
    "MaximumDoorTime",            // 12
    "SysopName",                  // 13
    "SystemName",                 // 14
    "SwappingDisable",            // 15
    "SwappingDir",                // 16
    "SwappingNoEMS",              // 17
    "LockedBPS",                  // 18
    "SerialPort",                 // 19
    "CustomFileName",             // 20
    "CustomFileLine",             // 21
    "InactivityTimeout",          // 22
    "PageDuration",               // 23
    "ChatUserColour",             // 24
    "ChatSysopColour",            // 25
    "FileListTitleColour",        // 26
    "FileListNameColour",         // 27
    "FileListSizeColour",         // 28
    "FileListDescriptionColour",  // 29
    "FileListOfflineColour",      // 30
    "Personality",                // 31
    "NoFossil",                   // 32
    "PortAddress",                // 33
    "PortIRQ",                    // 34
    "ReceiveBuffer",              // 35
    "TransmitBuffer",             // 36
    "PagePromptColour",           // 37
    "LocalMode",                  // 38
    "PopupMenuTitleColour",       // 39
    "PopupMenuBorderColour",      // 40
    "PopupMenuTextColour",        // 41
    "PopupMenuKeyColour",         // 42
    "PopupMenuHighlightColour",   // 43
    "PopupMenuHighKeyColour",     // 44
    "NoFIFO",                     // 45
    "FIFOTriggerSize",            // 46
    "DisableDTR",                 // 47
    "NoDTRDisable",               // 48
};

// `find_type` returns the index of the matching control block entry and `custom_line` switches on
// it as a `CustomLineType`, so this order decides which field a drop-file line fills:
// "minutesleft" matches entry 10, CL_MINUTES_LEFT. "Ignore" needs its own entry although it stores
// nothing: an unlisted name gives -1 and uses up a line just the same, but `custom_type_known`
// then reports it as unknown. Names shared with the table above are separate entries; "Node" is 0
// there and 19 here.
const char* const custom_line_type_names[CUSTOM_LINE_KEYWORD_COUNT] = {
    "Ignore",          // 0
    "ComPort",         // 1
    "FossilPort",      // 2
    "ModemBPS",        // 3
    "LocalMode",       // 4
    "UserName",        // 5
    "UserFirstName",   // 6
    "UserLastName",    // 7
    "Alias",           // 8
    "HoursLeft",       // 9
    "MinutesLeft",     // 10
    "SecondsLeft",     // 11
    "ANSI",            // 12
    "AVATAR",          // 13
    "PagePausing",     // 14
    "ScreenLength",    // 15
    "ScreenClearing",  // 16
    "Security",        // 17
    "City",            // 18
    "Node",            // 19
    "SysopName",       // 20
    "SysopFirstName",  // 21
    "SysopLastName",   // 22
    "SystemName",      // 23
    "RIP",             // 24
};

}  // namespace tessaline::detail
