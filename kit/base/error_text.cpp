// The texts of the kit's error codes and the library's version: plain
// constants, so that bindings may ask before (or without) a session.
#include <tessaline/control.h>

namespace tessaline::detail {

namespace {

struct ErrorText {
    int code;
    const char* text;
};

// One row per DoorError.
constexpr ErrorText error_texts[] = {
    {DOOR_ERROR_NONE, "no error"},                                          // 0
    {DOOR_ERROR_NO_MEMORY, "no memory, or no room in a table of the kit"},  // 1
    {DOOR_ERROR_NO_COLOUR, "the caller's terminal shows no colours"},       // 2
    {DOOR_ERROR_BAD_ARGUMENT, "bad argument"},                              // 3
    {DOOR_ERROR_NO_FILE, "the file does not exist"},                        // 4
    {DOOR_ERROR_NO_PERSONALITY, "no personality of that name"},             // 5
    {DOOR_ERROR_LOCAL_MODE, "not available in local mode"},                 // 7
    {DOOR_ERROR_FILE_BUSY, "another node holds the shared file"},           // 8
    {DOOR_ERROR_FILE_ACCESS, "the system refused the file"},                // 9
    {DOOR_ERROR_SESSION_ENDED, "the session has ended"},                    // 10
    {DOOR_ERROR_WRONG_THREAD, "called from a thread other than the session's"},  // 11
    {DOOR_ERROR_FILE_HUNG, "the file system stopped answering"},            // 12
};

}  // namespace

extern "C" TESSALINE_API const char* door_error_text(int code) {
    for (const ErrorText& row : error_texts)
        if (row.code == code) return row.text;
    return "unknown error";
}

extern "C" TESSALINE_API const char* door_version(void) {
    return TESSALINE_VERSION_STRING;
}

}  // namespace tessaline::detail
