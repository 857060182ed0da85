// One-liners: callers leave a line of text that the next callers see.
//
// The wall is ONELINER.DAT in the door's directory, shared by every node:
// at most ten records of a name and a text. Like Quib's data files it is
// opened under the kit's exclusive lock (waiting up to 20 seconds while
// another node holds it) only for the moment it is read or written, never
// while the caller types. What callers wrote goes out with door_disp, never
// through door_printf, so it is never read as colour names or codes.
#include <cstring>

#include <tessaline/tessaline.h>

namespace {

constexpr int WALL_LINES = 10;
constexpr size_t NAME_SIZE = 36;
constexpr size_t TEXT_SIZE = 72;
constexpr size_t RECORD_SIZE = NAME_SIZE + TEXT_SIZE;
constexpr uint32_t WALL_WAIT_MS = 20000;
const char* const WALL_FILE = "ONELINER.DAT";

struct Wall {
    char records[WALL_LINES][RECORD_SIZE];
    int count;
};

// Opens the wall (created when missing), telling the caller when it
// cannot; the file closes when the object goes out of scope.
tessaline::SharedFile open_wall() {
    tessaline::SharedFile wall = tessaline::SharedFile::open(WALL_FILE, true, WALL_WAIT_MS);
    if (wall.handle() == FILE_LOCK_BUSY)
        door_printf("`bright red`The wall is in use on another node; try again later.\r\n");
    else if (!wall)
        door_printf("`bright red`The wall cannot be opened.\r\n");
    return wall;
}

// Reads the whole records of the wall (a damaged tail is left out).
bool read_wall(const tessaline::SharedFile& file, Wall* wall) {
    int64_t size = file.size();
    if (size < 0) return false;
    int64_t lines = size / static_cast<int64_t>(RECORD_SIZE);
    wall->count = static_cast<int>(lines < WALL_LINES ? lines : WALL_LINES);
    long want = static_cast<long>(wall->count * RECORD_SIZE);
    return file.read_at(0, wall->records, static_cast<size_t>(want)) == want;
}

// Sends a stored field as plain characters; control bytes (from a damaged
// or hand-edited file) are shown as '.'.
void show_field(const char* field, size_t size) {
    char out[TEXT_SIZE];
    size_t n = 0;
    for (; n < size && field[n] != '\0'; ++n)
        out[n] = static_cast<unsigned char>(field[n]) < 32 ? '.' : field[n];
    door_disp(out, static_cast<int16_t>(n), 1);
}

void show_wall(const Wall& wall) {
    door_clr_scr();
    door_printf("`bright white`The one-liner wall\r\n\r\n");
    if (wall.count == 0) door_printf("`grey`Nobody has written here yet.\r\n");
    for (int i = 0; i < wall.count; ++i) {
        door_set_attrib(0x0B);
        show_field(wall.records[i], NAME_SIZE);
        door_set_attrib(0x07);
        door_disp_str(": ");
        show_field(wall.records[i] + NAME_SIZE, TEXT_SIZE);
        door_disp_str("\r\n");
    }
}

// Adds the caller's line to the wall as it is now (other nodes may have
// written meanwhile), dropping the oldest when it is full.
bool add_line(const char* text) {
    tessaline::SharedFile file = open_wall();
    if (!file) return false;
    Wall wall{};
    bool ok = read_wall(file, &wall);
    if (ok) {
        if (wall.count == WALL_LINES) {
            memmove(wall.records[0], wall.records[1], (WALL_LINES - 1) * RECORD_SIZE);
            --wall.count;
        }
        char* record = wall.records[wall.count++];
        memset(record, 0, RECORD_SIZE);
        str_copy(record, door_control.user_name, NAME_SIZE);
        str_copy(record + NAME_SIZE, text, TEXT_SIZE);
        long size = static_cast<long>(wall.count * RECORD_SIZE);
        ok = file.write_at(0, wall.records, static_cast<size_t>(size)) == size;
    }
    file.close();  // before the caller reads the message: never held while he waits
    if (!ok) door_printf("`bright red`The wall could not be written.\r\n");
    return ok;
}

// The door's line in a dry run (-CHECK): whether the wall can be used.
void check_wall() {
    door_check_shared_file(WALL_FILE, RECORD_SIZE);
}

}  // namespace

int main(int argc, char** argv) {
    str_copy(door_control.program_name, "One-liners");
    door_parse_cmd_line(argc, argv);
    door_use_standard_services();
    door_set_check_hook(check_wall);
    door_init();

    Wall wall{};
    bool readable = false;
    {
        tessaline::SharedFile file = open_wall();
        readable = file && read_wall(file, &wall);
    }  // closed here, before the door may end (door_exit does not unwind)
    if (!readable) door_exit(1, false);
    show_wall(wall);

    door_printf("\r\n`bright white`Add a line of your own? (Y/N) ");
    if (door_get_answer("YN") == 'Y') {
        char text[TEXT_SIZE]{};
        door_printf("\r\n`grey`> ");
        door_input_str(text, static_cast<int16_t>(TEXT_SIZE - 1), 32, 254);
        if (text[0] != '\0' && add_line(text)) door_log_write("Wrote on the one-liner wall");
    }
    door_printf("\r\n`grey`Returning to the BBS...\r\n");
    door_exit(0, false);
}
