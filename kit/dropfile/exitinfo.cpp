// EXITINFO.BBS: reading the four forms and writing them back.
#include "kit/dropfile/exitinfo.h"

#include <cstddef>
#include <cstdio>
#include <cstring>

#include "kit/base/control.h"
#include "kit/dropfile/dropfile.h"
#include "kit/platform/host.h"

namespace tessaline::detail {

ExitInfoState exitinfo;

// Back to the state of program start.
void exitinfo_reset() {
    exitinfo = ExitInfoState{};
}

// Forgets the record read.
void exitinfo_release() {
    exitinfo.held = false;
}

// ---------------------------------------------------------------------------
// Field codecs over a buffer. Every access is checked against the buffer's
// size, so no offset can reach past it.

struct Rec {
    uint8_t* data;
    size_t size;
};

// Reads a little-endian u16 at offset.
static uint16_t get16(const Rec& r, size_t at) {
    if (at + 2 > r.size) return 0;
    return static_cast<uint16_t>(r.data[at] | (r.data[at + 1] << 8));
}

// Reads a little-endian u32 at offset.
static uint32_t get32(const Rec& r, size_t at) {
    if (at + 4 > r.size) return 0;
    return static_cast<uint32_t>(r.data[at]) | static_cast<uint32_t>(r.data[at + 1]) << 8 |
           static_cast<uint32_t>(r.data[at + 2]) << 16 | static_cast<uint32_t>(r.data[at + 3]) << 24;
}

// Reads a byte at offset.
static uint8_t get8(const Rec& r, size_t at) {
    return at < r.size ? r.data[at] : 0;
}

// Stores a little-endian u16 at offset.
static void put16(Rec& r, size_t at, uint32_t v) {
    if (at + 2 > r.size) return;
    r.data[at] = static_cast<uint8_t>(v);
    r.data[at + 1] = static_cast<uint8_t>(v >> 8);
}

// Stores a little-endian u32 at offset.
static void put32(Rec& r, size_t at, uint32_t v) {
    if (at + 4 > r.size) return;
    for (int i = 0; i < 4; ++i) r.data[at + i] = static_cast<uint8_t>(v >> (8 * i));
}

// Stores a byte at offset.
static void put8(Rec& r, size_t at, uint32_t v) {
    if (at < r.size) r.data[at] = static_cast<uint8_t>(v);
}

// Reads string[n] at offset into a text field: empty when its length byte
// is beyond the slot.
static void get_str(const Rec& r, size_t at, size_t n, char* field, size_t field_size) {
    field[0] = '\0';
    if (at + 1 + n > r.size) return;
    size_t len = r.data[at];
    if (len > n) return;
    if (len > field_size - 1) len = field_size - 1;
    memcpy(field, r.data + at + 1, len);
    field[len] = '\0';
}

// Stores a text field as string[n] at offset; the rest of the slot stays.
static void put_str(Rec& r, size_t at, size_t n, const char* field, size_t field_size) {
    if (at + 1 + n > r.size) return;
    size_t len = strnlen(field, field_size);
    if (len > n) len = n;
    r.data[at] = static_cast<uint8_t>(len);
    memcpy(r.data + at + 1, field, len);
}

// Copies raw bytes out of the buffer.
static void get_bytes(const Rec& r, size_t at, void* field, size_t n) {
    if (at + n > r.size) return;
    memcpy(field, r.data + at, n);
}

// Copies raw bytes into the buffer.
static void put_bytes(Rec& r, size_t at, const void* field, size_t n) {
    if (at + n > r.size) return;
    memcpy(r.data + at, field, n);
}

// ---------------------------------------------------------------------------
// Field tables: one per record form, walked by both the reader and the
// writer, so a field is read and written back at the same offset.

// How a field is coded in the record.
enum FieldKind : uint8_t {
    FIELD_NUMBER,  // little-endian unsigned number of `width` bytes (1, 2 or 4)
    FIELD_FLAG,    // one byte for a bool member: read as not 0, written as 1 or 0
    FIELD_TEXT,    // a length byte and a slot of `width` characters
    FIELD_BYTES,   // `width` raw bytes
};

// Which of the two walks takes a row.
enum FieldUse : uint8_t { USE_BOTH, USE_READ, USE_WRITE };

// One field of a record form: where it lies in the record and which member
// of the control block it fills. A repeated text is `repeat` slots
// `stride` bytes apart, filling that many elements of an array member.
struct FieldRow {
    uint16_t at;          // offset in the record
    FieldKind kind;
    uint8_t width;        // bytes of a number, slot of a text, count of raw bytes
    uint16_t member;      // offsetof the member in DoorControl
    uint16_t member_size; // its size (one element's, for a repeated text)
    uint8_t repeat;
    uint8_t stride;
    FieldUse use;
};

#define FIELD_AT(m) static_cast<uint16_t>(offsetof(DoorControl, m))
#define NUM(at, width, m) {at, FIELD_NUMBER, width, FIELD_AT(m), sizeof door_control.m, 1, 0, USE_BOTH}
#define FLAG(at, m) {at, FIELD_FLAG, 1, FIELD_AT(m), sizeof door_control.m, 1, 0, USE_BOTH}
#define TEXT(at, width, m) {at, FIELD_TEXT, width, FIELD_AT(m), sizeof door_control.m, 1, 0, USE_BOTH}
#define TEXTS(at, width, m, repeat, stride) \
    {at, FIELD_TEXT, width, FIELD_AT(m), sizeof door_control.m[0], repeat, stride, USE_BOTH}
#define BYTES(at, width, m) {at, FIELD_BYTES, width, FIELD_AT(m), sizeof door_control.m, 1, 0, USE_BOTH}

// The base record (forms 1, 2 and 8). The speed at 0 is read but never
// written back; the minutes word at 435 is written by base_write alone.
const FieldRow base_fields[] = {
    {0, FIELD_NUMBER, 2, FIELD_AT(baud), sizeof door_control.baud, 1, 0, USE_READ},
    NUM(2, 4, system_calls),
    TEXT(6, 35, last_caller),
    TEXT(170, 8, time_log_date),
    BYTES(179, 62, time_log),
    TEXT(241, 35, user_name),
    TEXT(277, 25, location),
    TEXT(303, 15, user_password),
    TEXT(319, 12, data_phone),
    TEXT(332, 12, voice_phone),
    TEXT(345, 5, last_call_time),
    TEXT(351, 8, last_call_date),
    NUM(360, 1, user_attribute),
    BYTES(361, 4, user_flags),
    NUM(365, 2, user_credit),
    NUM(367, 2, user_pending),
    NUM(369, 2, msgs_posted),
    NUM(371, 2, last_read_msg),
    NUM(373, 2, security_level),
    NUM(375, 2, times_called),
    NUM(377, 2, uploads),
    NUM(379, 2, downloads),
    NUM(381, 2, upload_kb),
    NUM(383, 2, download_kb),
    NUM(385, 2, today_download_kb),
    NUM(387, 2, time_used_today),
    NUM(389, 2, screen_length),
    NUM(391, 1, xi_byte_1),
    NUM(392, 1, user_attribute2),
    NUM(393, 1, user_group),
    NUM(394, 2, xi_long_1),
    NUM(399, 1, event_status),
    TEXT(400, 5, event_time),
    BYTES(406, 3, event_info),
    TEXT(409, 8, xi_date_1),
    BYTES(418, 2, xi_bytes_1),
    TEXT(420, 5, login_time),
    TEXT(426, 8, xi_date_2),
    BYTES(437, 8, xi_bytes_2),
    NUM(445, 2, user_record_number),
    NUM(447, 2, xi_word_1),
    NUM(449, 2, user_num_pages),
    NUM(451, 2, xi_word_2),
};

// The short tail (forms 1 and 2).
const FieldRow short_tail_fields[] = {
    TEXT(453, 5, xi_time_1),
    TEXT(459, 15, xi_text_1),
    FLAG(475, user_wants_chat),
};

// The mid-size tail (form 8), but for its counted entries and the hang-up
// flag (mid_tail_read, mid_tail_write).
const FieldRow mid_tail_fields[] = {
    FLAG(453, user_wants_chat),
    FLAG(702, user_rip),
};

// The extension (form 2), offsets from its own start.
const FieldRow ext_fields[] = {
    NUM(0, 2, xi_word_3),
    TEXTS(2, 8, xi_entries, 50, 9),
    NUM(452, 1, xi_entry_count),
    TEXT(453, 35, user_alias),
    TEXT(489, 80, user_comment),
    TEXT(570, 8, first_call_date),
    BYTES(579, 25, xi_block_1),
    TEXT(604, 8, birth_date),
    TEXT(613, 8, expiry_date),
    NUM(622, 1, screen_width),
    NUM(623, 1, xi_number_1),
    NUM(624, 1, xi_number_2),
    NUM(625, 1, xi_byte_2),
    NUM(626, 1, xi_byte_3),
    TEXT(627, 35, xi_name_1),
    FLAG(706, error_free_connect),
    FLAG(707, sysop_next),
    NUM(708, 1, xi_byte_4),
    TEXTS(709, 40, xi_lines, 5, 41),
    BYTES(914, 3, xi_bytes_3),
};

// The large record (form 11), but for the caller's sex at 1202 and the
// status page at 2263 (large_read, large_write).
const FieldRow large_fields[] = {
    NUM(0, 2, baud),
    NUM(2, 4, system_calls),
    TEXT(6, 35, last_caller),
    TEXT(42, 35, xi_name_2),
    TEXT(170, 8, time_log_date),
    BYTES(179, 62, time_log),
    TEXT(241, 35, user_name),
    TEXT(277, 25, location),
    TEXT(303, 50, xi_text_2),
    TEXTS(354, 50, xi_texts, 3, 51),
    TEXT(507, 35, user_alias),
    TEXT(543, 80, user_comment),
    NUM(624, 4, xi_long_2),
    TEXT(628, 15, data_phone),
    TEXT(644, 15, voice_phone),
    TEXT(660, 5, last_call_time),
    TEXT(666, 8, last_call_date),
    NUM(675, 1, user_attribute),
    NUM(676, 1, user_attribute2),
    BYTES(677, 4, user_flags),
    NUM(681, 4, user_credit),
    NUM(685, 4, user_pending),
    NUM(689, 2, msgs_posted),
    NUM(691, 2, security_level),
    NUM(693, 4, last_read_msg),
    NUM(697, 4, times_called),
    NUM(701, 4, uploads),
    NUM(705, 4, downloads),
    NUM(709, 4, upload_kb),
    NUM(713, 4, download_kb),
    NUM(717, 4, today_download_kb),
    NUM(721, 2, time_used_today),
    NUM(723, 2, screen_length),
    NUM(725, 1, xi_byte_1),
    NUM(726, 2, user_group),
    BYTES(728, 200, xi_block_1),
    TEXT(1128, 8, first_call_date),
    TEXT(1137, 8, birth_date),
    TEXT(1146, 8, expiry_date),
    NUM(1155, 1, screen_width),
    NUM(1156, 1, xi_byte_2),
    NUM(1157, 1, xi_byte_3),
    TEXT(1158, 35, xi_name_1),
    NUM(1194, 2, xi_number_1),
    NUM(1196, 2, xi_number_2),
    BYTES(1198, 4, xi_bytes_4),
    NUM(1203, 4, xi_long_1),
    BYTES(1207, 2, xi_bytes_5),
    NUM(1209, 1, xi_byte_6),
    TEXT(1210, 15, user_password),
    NUM(1257, 1, event_status),
    TEXT(1258, 5, event_time),
    BYTES(1264, 3, event_info),
    TEXT(1267, 8, xi_date_1),
    BYTES(1276, 2, xi_bytes_1),
    TEXT(1278, 5, login_time),
    TEXT(1284, 8, xi_date_2),
    NUM(1293, 2, time_left),
    BYTES(1295, 4, xi_bytes_2),
    NUM(1299, 2, user_record_number),
    NUM(1301, 2, xi_word_1),
    NUM(1303, 2, user_num_pages),
    NUM(1305, 2, xi_word_2),
    TEXT(1307, 5, xi_time_1),
    NUM(1313, 4, xi_long_3),
    FLAG(1317, user_wants_chat),
    NUM(1318, 2, xi_word_3),
    TEXTS(1320, 8, xi_entries, 50, 9),
    NUM(1770, 1, xi_entry_count),
    FLAG(1971, error_free_connect),
    FLAG(1972, sysop_next),
    NUM(1973, 1, xi_byte_4),
    TEXTS(1974, 40, xi_lines, 5, 41),
    BYTES(2179, 3, xi_bytes_3),
    TEXT(2182, 77, chat_reason),
    TEXT(2264, 8, xi_date_3),
    NUM(2273, 2, xi_word_4),
    FLAG(2276, user_rip),
    NUM(2277, 1, xi_byte_5),
};

#undef FIELD_AT
#undef NUM
#undef FLAG
#undef TEXT
#undef TEXTS
#undef BYTES

// A row's member of the control block.
static uint8_t* member_of(const FieldRow& row) {
    return reinterpret_cast<uint8_t*>(&door_control) + row.member;
}

// Stores a number into an unsigned or signed member of 1, 2 or 4 bytes
// (cut to the member's size, as an assignment would).
static void member_store(uint8_t* member, size_t size, uint32_t v) {
    if (size == 1) {
        const uint8_t n = static_cast<uint8_t>(v);
        memcpy(member, &n, 1);
    } else if (size == 2) {
        const uint16_t n = static_cast<uint16_t>(v);
        memcpy(member, &n, 2);
    } else if (size == 4) {
        memcpy(member, &v, 4);
    }
}

// The bits of a number member of 1, 2 or 4 bytes, zero-extended.
static uint32_t member_load(const uint8_t* member, size_t size) {
    if (size == 1) return *member;
    if (size == 2) {
        uint16_t n;
        memcpy(&n, member, 2);
        return n;
    }
    uint32_t n = 0;
    if (size == 4) memcpy(&n, member, 4);
    return n;
}

// Reads a number of `width` bytes at offset.
static uint32_t get_number(const Rec& r, size_t at, uint8_t width) {
    return width == 1 ? get8(r, at) : width == 2 ? get16(r, at) : get32(r, at);
}

// Stores a number of `width` bytes at offset.
static void put_number(Rec& r, size_t at, uint8_t width, uint32_t v) {
    if (width == 1)
        put8(r, at, v);
    else if (width == 2)
        put16(r, at, v);
    else
        put32(r, at, v);
}

// Fills the control block from the record by the rows of one table.
template <size_t N>
static void fields_read(const Rec& r, const FieldRow (&rows)[N]) {
    for (const FieldRow& row : rows) {
        if (row.use == USE_WRITE) continue;
        uint8_t* member = member_of(row);
        switch (row.kind) {
        case FIELD_NUMBER: member_store(member, row.member_size, get_number(r, row.at, row.width)); break;
        case FIELD_FLAG: *reinterpret_cast<bool*>(member) = get8(r, row.at) != 0; break;
        case FIELD_TEXT:
            for (size_t i = 0; i < row.repeat; ++i)
                get_str(r, row.at + i * row.stride, row.width, reinterpret_cast<char*>(member + i * row.member_size),
                        row.member_size);
            break;
        case FIELD_BYTES: get_bytes(r, row.at, member, row.width); break;
        }
    }
}

// Stores the control block's values into the record by the rows of one table.
template <size_t N>
static void fields_write(Rec& r, const FieldRow (&rows)[N]) {
    for (const FieldRow& row : rows) {
        if (row.use == USE_READ) continue;
        const uint8_t* member = member_of(row);
        switch (row.kind) {
        case FIELD_NUMBER: put_number(r, row.at, row.width, member_load(member, row.member_size)); break;
        case FIELD_FLAG: put8(r, row.at, *reinterpret_cast<const bool*>(member) ? 1 : 0); break;
        case FIELD_TEXT:
            for (size_t i = 0; i < row.repeat; ++i)
                put_str(r, row.at + i * row.stride, row.width,
                        reinterpret_cast<const char*>(member + i * row.member_size), row.member_size);
            break;
        case FIELD_BYTES: put_bytes(r, row.at, member, row.width); break;
        }
    }
}

// ---------------------------------------------------------------------------
// The forms: their tables and the fields no table row describes

// Minutes the door took from the caller beyond the time it ran: the change
// of `time_left` since the drop file was read, less the elapsed minutes.
static int32_t minutes_taken() {
    int64_t elapsed = host.clock->now() - kit_state.door_start_time;
    uint32_t elapsed_minutes = static_cast<uint32_t>(elapsed) / 60u;
    return (kit_state.initial_time_left - door_control.time_left) - static_cast<int32_t>(elapsed_minutes);
}

// Stores the base record and lowers the minutes word at 435 by the minutes taken.
static void base_write(Rec& r) {
    fields_write(r, base_fields);
    put16(r, 435, static_cast<uint32_t>(get16(r, 435) - minutes_taken()));
}

// Mid-size tail (form 8): up to 20 entries and one more after them.
constexpr int MID_ENTRY_SLOTS = 20;

// Reads the mid-size tail.
static void mid_tail_read(const Rec& r) {
    DoorControl& c = door_control;
    fields_read(r, mid_tail_fields);
    int m = get8(r, 454);
    if (m > MID_ENTRY_SLOTS) m = MID_ENTRY_SLOTS;
    for (int i = 0; i < m; ++i)
        get_str(r, 455 + 9 * static_cast<size_t>(i), 8, c.xi_entries[i], sizeof c.xi_entries[i]);
    get_str(r, 635, 8, c.xi_entries[m], sizeof c.xi_entries[m]);
    c.xi_entry_count = static_cast<uint8_t>(m);
}

// Stores the mid-size tail, with the hang-up flag door_exit got.
static void mid_tail_write(Rec& r, bool hang_up) {
    const DoorControl& c = door_control;
    fields_write(r, mid_tail_fields);
    // The form has 20 slots; a larger count could only come from elsewhere.
    int m = c.xi_entry_count > MID_ENTRY_SLOTS ? MID_ENTRY_SLOTS : c.xi_entry_count;
    put8(r, 454, static_cast<uint32_t>(m));
    for (int i = 0; i < m; ++i)
        put_str(r, 455 + 9 * static_cast<size_t>(i), 8, c.xi_entries[i], sizeof c.xi_entries[i]);
    put_str(r, 635, 8, c.xi_entries[m], sizeof c.xi_entries[m]);
    put8(r, 700, hang_up ? 1 : 0);
}

// Reads the large record.
static void large_read(const Rec& r) {
    fields_read(r, large_fields);
    door_control.user_sex = get8(r, 1202) == 1 ? 'M' : 'F';
    kit_state.dropfile_status_page = static_cast<uint8_t>(get8(r, 2263) - 1);
}

// Stores the large record.
static void large_write(Rec& r) {
    fields_write(r, large_fields);
    put8(r, 1202, door_control.user_sex == 'M' ? 1 : 2);
    if (kit_state.status_page_in_dropfile) put8(r, 2263, kit_state.status_page + 1u);
}

// ---------------------------------------------------------------------------
// Reading and writing the file

// Reads exactly n bytes; false on a short read.
static bool read_exact(FILE* f, uint8_t* buffer, size_t n) {
    return fread(buffer, 1, n, f) == n;
}

// Reads EXITINFO.BBS in the form its size gives.
void read_exit_info() {
    DoorControl& c = door_control;
    exitinfo.held = false;
    dropfile_beside("EXITINFO.BBS", exitinfo.path, sizeof exitinfo.path);
    FILE* f = exitinfo.path[0] ? fopen(exitinfo.path, "rb") : nullptr;
    if (f == nullptr) return;
    dropfile_note_owner(exitinfo.path, &exitinfo.owner);
    long size = -1;
    if (fseek(f, 0, SEEK_END) == 0) size = ftell(f);
    bool ok = size >= 452 && fseek(f, 0, SEEK_SET) == 0;
    uint8_t form = 0;
    if (ok) {
        memset(exitinfo.base, 0, sizeof exitinfo.base);
        memset(exitinfo.ext, 0, sizeof exitinfo.ext);
        memset(exitinfo.large, 0, sizeof exitinfo.large);
        if (size >= 2363) {
            form = INFO_EXITINFO_LARGE;
            ok = read_exact(f, exitinfo.large, EXITINFO_LARGE_SIZE);
            exitinfo.bytes_read = EXITINFO_LARGE_SIZE;
        } else if (size >= 1493) {
            form = INFO_EXITINFO_EXT;
            ok = read_exact(f, exitinfo.base, 476) && read_exact(f, exitinfo.ext, EXITINFO_EXT_SIZE);
            exitinfo.bytes_read = 476;
        } else if (size >= 477) {
            form = INFO_EXITINFO_MID;
            size_t n = size > 902 ? 902 : static_cast<size_t>(size);
            ok = read_exact(f, exitinfo.base, n);
            exitinfo.bytes_read = n;
        } else {
            form = INFO_EXITINFO;
            ok = read_exact(f, exitinfo.base, static_cast<size_t>(size));
            exitinfo.bytes_read = 476;
        }
    }
    if (ok) {
        if (form == INFO_EXITINFO_LARGE) {
            large_read(Rec{exitinfo.large, EXITINFO_LARGE_SIZE});
        } else {
            Rec base{exitinfo.base, EXITINFO_BASE_SIZE};
            fields_read(base, base_fields);
            if (form == INFO_EXITINFO_MID)
                mid_tail_read(base);
            else
                fields_read(base, short_tail_fields);
            if (form == INFO_EXITINFO_EXT) fields_read(Rec{exitinfo.ext, EXITINFO_EXT_SIZE}, ext_fields);
        }
        c.user_ansi = (c.user_attribute & 0x08) != 0;
        c.user_avatar = (c.user_attribute2 & 0x02) != 0;
        c.info_type = form;
        c.user_attribute_known = true;
        exitinfo.form = form;
        exitinfo.held = true;
    }
    c.page_pausing = (c.user_attribute & 0x04) != 0;
    fclose(f);
}

// The path of the record held.
void exit_info_path(char* path, size_t size) {
    str_copy(path, exitinfo.held ? exitinfo.path : "", size);
}

// Writes the record back over the file it came from.
bool write_exit_info(bool hang_up) {
    return write_exit_info(exitinfo.path, hang_up);
}

// Writes the record over the start of the given file.
bool write_exit_info(const char* path, bool hang_up) {
    if (!exitinfo.held || path == nullptr || path[0] == '\0') return false;
    exitinfo.held = false;
    FILE* f = host.replace_file->open(path, "r+b");
    if (f == nullptr) return false;
    bool ok;
    if (exitinfo.form == INFO_EXITINFO_LARGE) {
        Rec large{exitinfo.large, EXITINFO_LARGE_SIZE};
        large_write(large);
        ok = fwrite(exitinfo.large, 1, EXITINFO_LARGE_SIZE, f) == EXITINFO_LARGE_SIZE;
    } else {
        Rec base{exitinfo.base, EXITINFO_BASE_SIZE};
        if (exitinfo.form == INFO_EXITINFO_MID)
            mid_tail_write(base, hang_up);
        else
            fields_write(base, short_tail_fields);
        if (exitinfo.form == INFO_EXITINFO_EXT) {
            Rec ext{exitinfo.ext, EXITINFO_EXT_SIZE};
            fields_write(ext, ext_fields);
        }
        base_write(base);
        ok = fwrite(exitinfo.base, 1, exitinfo.bytes_read, f) == exitinfo.bytes_read;
        if (ok && exitinfo.form == INFO_EXITINFO_EXT)
            ok = fwrite(exitinfo.ext, 1, EXITINFO_EXT_SIZE, f) == EXITINFO_EXT_SIZE;
    }
    if (fclose(f) != 0) ok = false;
    return ok;
}

}  // namespace tessaline::detail
