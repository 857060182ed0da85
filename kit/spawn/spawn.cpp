// Running programs and the command processor.
#include "kit/spawn/spawn.h"

#include <cctype>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "kit/base/control.h"
#include "kit/base/file.h"
#include "kit/base/seam.h"
#include "kit/kernel/kernel.h"
#include "kit/line/com_port.h"
#include "kit/platform/host.h"
#include "kit/screen/screen.h"
#include "kit/term/output.h"
#include "kit/term/queue.h"

namespace tessaline::detail {

namespace {

constexpr size_t PATH_ENTRY_MAX = 66;   // longer "PATH" entries are skipped
// The tail counts one separator plus the length of each argument after args[0]. "-c" with a
// 121-character command gives 3 + 122 = 125 and still fits; one character more is refused.
constexpr size_t COMMAND_TAIL_MAX = 125;
// Applied only to an environment the caller passes in; the inherited one is copied without a
// limit.
constexpr size_t ENVIRONMENT_MAX = 32766;

struct SpawnState {
    // A successful spawn does not reset this, so the value has meaning only right after a result
    // of -1.
    int error = 0;  // error number of the last failed spawn
} spawn;

// Fails with an error number.
int fail(int error) {
    spawn.error = error;
    return -1;
}

// True when the last name of a path contains a '.'.
bool has_extension(const std::string& path) {
    // Looking only behind the last separator keeps a dotted directory from counting:
    // "/opt/v1.2/game" has no extension, "/opt/v1.2/game.exe" has one.
    size_t slash = path.find_last_of("\\/");
    size_t start = slash == std::string::npos ? 0 : slash + 1;
    return path.find('.', start) != std::string::npos;
}

// True when a path starts at a root or a drive.
bool is_rooted(const char* path) {
    return path[0] == '\\' || path[0] == '/' || (isalpha(static_cast<unsigned char>(path[0])) && path[1] == ':');
}

// The real name of an existing file, or empty.
std::string existing(const std::string& name) {
    char real[1024];
    // A name that cannot be resolved and a file that cannot be accessed both give the empty
    // string, which try_name takes as "go on to the next candidate".
    if (!file_resolve(name.c_str(), real, sizeof real)) return std::string();
    if (file_access(real, 0) != 0) return std::string();
    return real;
}

// Builds the argument vector and environment and runs the file.
int exec_file(const std::string& file, const char* const* args, const char* const* env) {
    // The resolved file becomes argv[0]. The text of args[0] is dropped, so copying starts at args
    // + 1; a null or empty list runs the program without arguments.
    std::vector<std::string> argv_text{file};
    size_t tail = 0;
    if (args && args[0]) {
        for (const char* const* a = args + 1; *a; ++a) {
            argv_text.emplace_back(*a);
            tail += 1 + strlen(*a);
        }
    }
    if (tail > COMMAND_TAIL_MAX) return fail(SPAWN_TOO_LONG);

    std::vector<char*> argv;
    // The pointers are taken only once argv_text is complete, because a growing vector moves its
    // strings and would leave earlier pointers dangling. The same holds for env_text and envp
    // below.
    for (std::string& a : argv_text) argv.push_back(a.data());
    argv.push_back(nullptr);

    std::vector<std::string> env_text;
    // Starts at 1 for the byte that closes the block; "A=1" and "B=22" then make 1 + 4 + 5 = 10.
    size_t env_size = 1;
    if (env) {
        for (const char* const* e = env; *e; ++e) {
            env_text.emplace_back(*e);
            env_size += strlen(*e) + 1;
        }
    } else {
        for (char* const* e = host.spawn->environment(); e && *e; ++e) {
            env_text.emplace_back(*e);
            env_size += strlen(*e) + 1;
        }
    }
    if (env && env_size > ENVIRONMENT_MAX) return fail(SPAWN_TOO_LONG);
    std::vector<char*> envp;
    for (std::string& e : env_text) envp.push_back(e.data());
    envp.push_back(nullptr);

    int error = 0;
    // A negative word means the program did not start. When the host leaves the error at 0,
    // SPAWN_SWAP_FAILED is recorded in its place.
    long word = host.spawn->run(file.c_str(), argv.data(), envp.data(), &error);
    if (word < 0) return fail(error ? error : SPAWN_SWAP_FAILED);
    return static_cast<int>(word);
}

// Tries one name: with an extension it must exist; without, ".com", ".exe"
// and the bare name are tried. Returns 1 when not found (nothing run).
int try_name(const std::string& name, const char* const* args, const char* const* env, bool* found) {
    *found = false;
    std::vector<std::string> candidates;
    if (has_extension(name))
        candidates = {name};
    else
        candidates = {name + ".com", name + ".exe", name};
    for (const std::string& candidate : candidates) {
        std::string real = existing(candidate);
        if (real.empty()) continue;
        *found = true;
        // The first candidate that exists ends the search, even when it then fails to start. The
        // caller tells that failure from "not found" by the found flag, since both come back as
        // -1.
        return exec_file(real, args, env);
    }
    return -1;
}

// The name a command processor takes "-c" or "/c" by.
const char* command_switch(const char* program) {
    const char* base = program;
    for (const char* p = program; *p; ++p)
        if (*p == '/' || *p == '\\') base = p + 1;
    // Compared in lower case and without directories, so "C:\DOS\COMMAND.COM" takes "/c" while
    // "/bin/bash" takes "-c".
    std::string lower(base);
    for (char& c : lower) c = static_cast<char>(tolower(static_cast<unsigned char>(c)));
    return (lower == "command.com" || lower == "cmd.exe") ? "/c" : "-c";
}

}  // namespace

int spawn_search_path(int, const char* program, const char* const* args, const char* const* env) {
    if (program == nullptr || program[0] == '\0') return fail(SPAWN_NOT_FOUND);
    bool found = false;
    int result = try_name(program, args, env, &found);
    if (found) return result;
    // A rooted name is complete in itself; joining it to "PATH" entries could only build wrong
    // names.
    if (is_rooted(program)) return fail(SPAWN_NOT_FOUND);
    const char* path = getenv("PATH");
    if (path == nullptr) return fail(SPAWN_NOT_FOUND);
    std::string entries(path);
    size_t start = 0;
    // With "/bin:/usr/bin" the entries are cut at 0-4 and 5-13, and start becomes 14, past the
    // size of 13, which ends the loop. A trailing separator yields one empty entry, which is
    // skipped.
    while (start <= entries.size()) {
        size_t end = entries.find_first_of(":;", start);
        if (end == std::string::npos) end = entries.size();
        std::string entry = entries.substr(start, end - start);
        start = end + 1;
        if (entry.empty()) continue;
        if (entry.size() > PATH_ENTRY_MAX) continue;
        if (entry.back() != '\\' && entry.back() != '/') entry += '/';
        result = try_name(entry + program, args, env, &found);
        if (found) return result;
    }
    return fail(SPAWN_NOT_FOUND);
}

// The DoorError of a spawn's error number.
static uint16_t spawn_door_error(int error) {
    switch (error) {
        case SPAWN_NOT_FOUND: return DOOR_ERROR_NO_FILE;
        case SPAWN_NO_MEMORY: return DOOR_ERROR_NO_MEMORY;
        case SPAWN_INVALID:
        case SPAWN_TOO_LONG: return DOOR_ERROR_BAD_ARGUMENT;
        default: return DOOR_ERROR_FILE_ACCESS;  // found, but it could not be started
    }
}

// Runs a program with the screen, the line and the caller's time handled
// around it: the return word, or -1 with the error number in spawn.error.
static int spawn_run(const char* program, const char* const* args, const char* const* env) {
    std::vector<uint8_t> cells(SCR_BYTES);
    char directory[1024];

    ScrTextInfo saved{};
    scr_get_text_info(&saved);
    // Rectangles are relative to the window and cells outside the image are skipped, so the window
    // is widened to the full screen before the copy. The caller's corners and cursor must be read
    // before this.
    scr_window(1, 1, 80, 25);
    scr_gettext(1, 1, 80, 25, cells.data());
    scr_set_attrib(0x07);
    if (door_control.clear_on_exit)
        scr_clear();
    else
        scr_gotoxy(1, 1);
    scr_suspend();

    bool have_directory = get_cwd(directory, sizeof directory);
    int64_t started = host.clock->now();

    // Decided once, before the child runs, so that the close and the later reopen stay paired.
    bool remote = door_control.baud != 0 && kit_state.port != nullptr;
    if (remote) {
        // Waits for pending output before the port is closed.
        door_wait_drain(10000);
        com_close(kit_state.port);
    }

    int result = spawn_search_path(0, program, args, env);

    if (remote) com_open(kit_state.port);

    int64_t elapsed = host.clock->now() - started;
    // A clock set back while the child ran would otherwise give the caller extra minutes.
    if (elapsed < 0) elapsed = 0;
    // Only whole minutes are charged: 150 seconds away take 2 minutes off, while the minute clock
    // below moves on by the full 150 seconds.
    if (!kern_in_sysop_shell() && !door_control.spawn_time_free)
        door_control.time_left = static_cast<int16_t>(door_control.time_left - elapsed / 60);
    // The time away is settled here; the kernel's minute clock skips it.
    kern_set_next_minute_time(kern_next_minute_time() + elapsed);

    if (kit_state.input_queue) queue_touch(kit_state.input_queue);
    door_clear_keybuffer();

    scr_resume();
    // The window is still the full screen here, so the saved cells go back to their own places.
    // Narrowing it first would misplace them, and the cursor comes last because it is relative to
    // the restored window.
    scr_puttext(1, 1, 80, 25, cells.data());
    scr_window(saved.left, saved.top, saved.right, saved.bottom);
    scr_set_attrib(saved.attribute);
    scr_gotoxy(saved.cursor_x, saved.cursor_y);

    if (have_directory) change_dir(directory);
    return result;
}

extern "C" TESSALINE_API int door_spawnvpe(int mode, const char* program, const char* const* args,
                                          const char* const* env) {
    if (!kit_start()) return -1;
    if (mode != 0 || program == nullptr) {
        spawn.error = SPAWN_INVALID;
        kit_error(DOOR_ERROR_BAD_ARGUMENT);
        return -1;
    }
    // The child's word is never negative when it ran, so -1 stands for a failed start alone.
    const int result = spawn_run(program, args, env);
    if (result == -1) kit_error(spawn_door_error(spawn.error));
    return result;
}

extern "C" TESSALINE_API int door_spawn(const char* command_line) {
    if (!kit_start()) return 0;
    if (command_line == nullptr) {
        kit_error(DOOR_ERROR_BAD_ARGUMENT);
        return 0;
    }
    const char* comspec = getenv("COMSPEC");
    if (comspec == nullptr || comspec[0] == '\0') comspec = getenv("SHELL");
    if (comspec == nullptr || comspec[0] == '\0') comspec = "/bin/sh";
    const char* args[] = {comspec, command_switch(comspec), command_line, nullptr};
    int result = spawn_run(comspec, args, nullptr);
    // Only a missing command processor leads to the second try; one that exists but fails to
    // start, or a command that is too long, is reported as it is. The second try goes through the
    // whole screen and line handling again.
    if (result == -1 && spawn.error == SPAWN_NOT_FOUND) {
        const char* fallback[] = {"/bin/sh", "-c", command_line, nullptr};
        result = spawn_run("/bin/sh", fallback, nullptr);
    }
    if (result == -1) kit_error(spawn_door_error(spawn.error));
    // Tells only that the command processor was started; the exit status of the command is
    // dropped.
    return result == -1 ? 0 : 1;
}

int spawn_shell(const char* program) {
    // Unlike the door_ functions it reports no kit error; on -1 the cause is read with
    // spawn_last_error.
    return spawn_run(program, nullptr, nullptr);
}

int spawn_last_error() {
    return spawn.error;
}

void spawn_reset() {
    spawn = SpawnState{};
}

}  // namespace tessaline::detail
