// EXITINFO.BBS: reading the four forms and writing them back.
#include "kit/core/exitinfo.h"

#include <cstdio>
#include <cstring>

#include "kit/core/control.h"
#include "kit/core/dropfile.h"
#include "kit/platform/host.h"

namespace tessaline::detail {

// Loads an EXITINFO.BBS record into door_control and later stores the changed fields back into the
// same bytes. read_exit_info picks the form from the file's size, fills the raw buffers here and
// decodes them field by field; write_exit_info encodes the fields over those buffers and writes
// them out. Bytes that no field covers therefore go back as they were read. The `held` flag links
// the two halves: a complete read sets it, and a write needs it and clears it, so one read allows
// one write. Each offset appears in a read function and its write twin, and the two must stay in
// step.
ExitInfoState exitinfo;

// Back to the state of program start.
void exitinfo_reset() {
    // Unlike exitinfo_release, this also drops the path, the form and the buffered bytes.
    exitinfo = ExitInfoState{};
}

// Forgets the record read.
void exitinfo_release() {
    // Path and buffers stay filled, but without the flag write_exit_info refuses to write and
    // exit_info_path gives an empty string.
    exitinfo.held = false;
}

// ---------------------------------------------------------------------------
// Field codecs over a buffer. Every access is checked against the buffer's
// size, so no offset can reach past it.

struct Rec {
    // Borrowed, not owned: it points into one of the buffers of `exitinfo`, so a put through a Rec
    // changes the bytes that are written out later.
    uint8_t* data;
    // Size of the whole buffer, not of the file read. Fields past the end of a short file lie
    // inside the buffer and read as the zeros put there beforehand.
    size_t size;
};

// Reads a little-endian u16 at offset.
static uint16_t get16(const Rec& r, size_t at) {
    if (at + 2 > r.size) return 0;
    // Low byte first: the bytes 34 12 give 0x1234. The result is unsigned, so a caller that needs
    // a sign has to cast it, as large_read does for the time left.
    return static_cast<uint16_t>(r.data[at] | (r.data[at + 1] << 8));
}

// Reads a little-endian u32 at offset.
static uint32_t get32(const Rec& r, size_t at) {
    if (at + 4 > r.size) return 0;
    // Each byte is widened to 32 unsigned bits before its shift; as a plain int, a top byte of
    // 0x80 or more would be shifted into the sign bit.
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
    // Only the low 16 bits are kept, so a negative number converted to unsigned is stored in two's
    // complement: -1 becomes FF FF.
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
    // A slot takes n + 1 bytes, the length byte and then the text. The user name at 241 with n =
    // 35 thus ends at 276, and the next slot starts at 277.
    if (at + 1 + n > r.size) return;
    size_t len = r.data[at];
    // A length above n cannot be a valid string, for instance 200 in a slot of 8, so the field
    // stays empty instead of taking in bytes of the neighbouring fields.
    if (len > n) return;
    // Leaves room for the terminator when the field is smaller than the slot; the text is then
    // cut.
    if (len > field_size - 1) len = field_size - 1;
    memcpy(field, r.data + at + 1, len);
    field[len] = '\0';
}

// Stores a text field as string[n] at offset; the rest of the slot stays.
static void put_str(Rec& r, size_t at, size_t n, const char* field, size_t field_size) {
    if (at + 1 + n > r.size) return;
    // The search for the terminator ends at the field's size, so a field filled to its last byte
    // without one is still read within its bounds.
    size_t len = strnlen(field, field_size);
    if (len > n) len = n;
    r.data[at] = static_cast<uint8_t>(len);
    // No terminator or padding is written, as the length byte alone marks the end. Storing "XY"
    // over "ABCDE" leaves the length 2 followed by XYCDE.
    memcpy(r.data + at + 1, field, len);
}

// Copies raw bytes out of the buffer.
static void get_bytes(const Rec& r, size_t at, void* field, size_t n) {
    // On a range outside the buffer the field keeps its old contents, unlike get_str, which
    // empties it.
    if (at + n > r.size) return;
    memcpy(field, r.data + at, n);
}

// Copies raw bytes into the buffer.
static void put_bytes(Rec& r, size_t at, const void* field, size_t n) {
    if (at + n > r.size) return;
    memcpy(r.data + at, field, n);
}

// Passes a text field together with its size as two arguments. It works for char arrays only: on a
// pointer, sizeof would give the size of the pointer and cut the text short.
#define STR(f) f, sizeof(f)

// ---------------------------------------------------------------------------
// Base record (forms 1, 2 and 8)

// Reads the fields of the base record.
static void base_read(const Rec& r) {
    DoorControl& c = door_control;
    // The time left is not among the fields of this record, so door_control.time_left keeps the
    // value it had before the call. Only the large form sets it.
    c.baud = get16(r, 0);
    c.system_calls = get32(r, 2);
    get_str(r, 6, 35, STR(c.last_caller));
    get_str(r, 170, 8, STR(c.time_log_date));
    get_bytes(r, 179, c.time_log, 62);
    get_str(r, 241, 35, STR(c.user_name));
    get_str(r, 277, 25, STR(c.location));
    get_str(r, 303, 15, STR(c.user_password));
    get_str(r, 319, 12, STR(c.data_phone));
    get_str(r, 332, 12, STR(c.voice_phone));
    get_str(r, 345, 5, STR(c.last_call_time));
    get_str(r, 351, 8, STR(c.last_call_date));
    c.user_attribute = get8(r, 360);
    get_bytes(r, 361, c.user_flags, 4);
    // The counters are 16 bits wide here, while the large form holds most of them in 32. Both
    // forms fill the same door_control fields.
    c.user_credit = get16(r, 365);
    c.user_pending = get16(r, 367);
    c.msgs_posted = get16(r, 369);
    c.last_read_msg = get16(r, 371);
    c.security_level = get16(r, 373);
    c.times_called = get16(r, 375);
    c.uploads = get16(r, 377);
    c.downloads = get16(r, 379);
    c.upload_kb = get16(r, 381);
    c.download_kb = get16(r, 383);
    c.today_download_kb = get16(r, 385);
    c.time_used_today = get16(r, 387);
    c.screen_length = get16(r, 389);
    c.xi_byte_1 = get8(r, 391);
    c.user_attribute2 = get8(r, 392);
    c.user_group = get8(r, 393);
    c.xi_long_1 = get16(r, 394);
    c.event_status = get8(r, 399);
    get_str(r, 400, 5, STR(c.event_time));
    get_bytes(r, 406, c.event_info, 3);
    get_str(r, 409, 8, STR(c.xi_date_1));
    get_bytes(r, 418, c.xi_bytes_1, 2);
    get_str(r, 420, 5, STR(c.login_time));
    get_str(r, 426, 8, STR(c.xi_date_2));
    get_bytes(r, 437, c.xi_bytes_2, 8);
    c.user_record_number = get16(r, 445);
    c.xi_word_1 = get16(r, 447);
    c.user_num_pages = get16(r, 449);
    c.xi_word_2 = get16(r, 451);
}

// Minutes the door took from the caller beyond the time it ran: the change
// of `time_left` since the drop file was read, less the elapsed minutes.
static int32_t minutes_taken() {
    int64_t elapsed = host.clock->now() - kit_state.door_start_time;
    // Whole minutes only, with the rest dropped: 119 seconds count as 1.
    uint32_t elapsed_minutes = static_cast<uint32_t>(elapsed) / 60u;
    // Started with 60 minutes, 40 left after 300 seconds: 20 gone less 5 elapsed gives 15 taken.
    // With 58 left after the same time the result is 2 - 5 = -3, which means that the door gave
    // the caller time.
    return (kit_state.initial_time_left - door_control.time_left) - static_cast<int32_t>(elapsed_minutes);
}

// Stores the fields of the base record (all but the speed at offset 0) and
// lowers the minutes word at 435 by the minutes taken.
static void base_write(Rec& r) {
    const DoorControl& c = door_control;
    // Storing starts at offset 2, so the speed word goes back as it was read even when
    // door_control.baud has changed since.
    put32(r, 2, c.system_calls);
    put_str(r, 6, 35, STR(c.last_caller));
    put_str(r, 170, 8, STR(c.time_log_date));
    put_bytes(r, 179, c.time_log, 62);
    put_str(r, 241, 35, STR(c.user_name));
    put_str(r, 277, 25, STR(c.location));
    put_str(r, 303, 15, STR(c.user_password));
    put_str(r, 319, 12, STR(c.data_phone));
    put_str(r, 332, 12, STR(c.voice_phone));
    put_str(r, 345, 5, STR(c.last_call_time));
    put_str(r, 351, 8, STR(c.last_call_date));
    put8(r, 360, c.user_attribute);
    put_bytes(r, 361, c.user_flags, 4);
    put16(r, 365, c.user_credit);
    put16(r, 367, c.user_pending);
    put16(r, 369, c.msgs_posted);
    put16(r, 371, c.last_read_msg);
    put16(r, 373, c.security_level);
    put16(r, 375, c.times_called);
    put16(r, 377, c.uploads);
    put16(r, 379, c.downloads);
    put16(r, 381, c.upload_kb);
    put16(r, 383, c.download_kb);
    put16(r, 385, c.today_download_kb);
    put16(r, 387, c.time_used_today);
    put16(r, 389, c.screen_length);
    put8(r, 391, c.xi_byte_1);
    put8(r, 392, c.user_attribute2);
    put8(r, 393, c.user_group);
    put16(r, 394, c.xi_long_1);
    put8(r, 399, c.event_status);
    put_str(r, 400, 5, STR(c.event_time));
    put_bytes(r, 406, c.event_info, 3);
    put_str(r, 409, 8, STR(c.xi_date_1));
    put_bytes(r, 418, c.xi_bytes_1, 2);
    put_str(r, 420, 5, STR(c.login_time));
    put_str(r, 426, 8, STR(c.xi_date_2));
    // No door_control field holds this word, so it is adjusted in the buffer itself: 100 with 15
    // minutes taken becomes 85, and with -3 it becomes 103. Running this twice on one buffer would
    // subtract the minutes twice; write_exit_info prevents that by clearing `held` first.
    put16(r, 435, static_cast<uint32_t>(get16(r, 435) - minutes_taken()));
    put_bytes(r, 437, c.xi_bytes_2, 8);
    put16(r, 445, c.user_record_number);
    put16(r, 447, c.xi_word_1);
    put16(r, 449, c.user_num_pages);
    put16(r, 451, c.xi_word_2);
}

// Short tail (forms 1 and 2).
static void short_tail_read(const Rec& r) {
    DoorControl& c = door_control;
    // The tail starts where the base fields end, at 453, and its last byte is 475, which makes the
    // short form 476 bytes long.
    get_str(r, 453, 5, STR(c.xi_time_1));
    get_str(r, 459, 15, STR(c.xi_text_1));
    c.user_wants_chat = get8(r, 475) != 0;
}

// Stores the short tail.
static void short_tail_write(Rec& r) {
    const DoorControl& c = door_control;
    put_str(r, 453, 5, STR(c.xi_time_1));
    put_str(r, 459, 15, STR(c.xi_text_1));
    // Flags are read as true for any nonzero byte but stored as 0 or 1, so another nonzero value
    // is normalised by the round trip.
    put8(r, 475, c.user_wants_chat ? 1 : 0);
}

// Mid-size tail (form 8): up to 20 entries and one more after them.
constexpr int MID_ENTRY_SLOTS = 20;

// Reads the mid-size tail.
static void mid_tail_read(const Rec& r) {
    DoorControl& c = door_control;
    c.user_wants_chat = get8(r, 453) != 0;
    int m = get8(r, 454);
    // The slots from 455 end at 455 + 9 * 20 = 635, where the extra entry begins. A larger count
    // would read that entry and the bytes behind it as list entries.
    if (m > MID_ENTRY_SLOTS) m = MID_ENTRY_SLOTS;
    for (int i = 0; i < m; ++i) get_str(r, 455 + 9 * static_cast<size_t>(i), 8, STR(c.xi_entries[i]));
    // The extra entry goes right behind the used ones: with a count of 3 the list fills 0 to 2 and
    // this one lands in xi_entries[3]. Code that changes xi_entry_count has to move it along,
    // because mid_tail_write looks for it at the same index.
    get_str(r, 635, 8, STR(c.xi_entries[m]));
    c.xi_entry_count = static_cast<uint8_t>(m);
}

// Stores the mid-size tail.
static void mid_tail_write(Rec& r, bool hang_up) {
    const DoorControl& c = door_control;
    put8(r, 453, c.user_wants_chat ? 1 : 0);
    // The form has 20 slots; a larger count could only come from elsewhere.
    int m = c.xi_entry_count > MID_ENTRY_SLOTS ? MID_ENTRY_SLOTS : c.xi_entry_count;
    put8(r, 454, static_cast<uint32_t>(m));
    // Slots from m upwards are not touched and keep the bytes that were read; the count at 454
    // tells how many are in use.
    for (int i = 0; i < m; ++i) put_str(r, 455 + 9 * static_cast<size_t>(i), 8, STR(c.xi_entries[i]));
    put_str(r, 635, 8, STR(c.xi_entries[m]));
    // This is the one place where the hang-up request reaches the record; the other forms ignore
    // it. Neither this byte nor the one at 702 is read by mid_tail_read.
    put8(r, 700, hang_up ? 1 : 0);
    put8(r, 702, c.user_rip ? 1 : 0);
}

// Extension (form 2), offsets from its own start.
static void ext_read(const Rec& r) {
    DoorControl& c = door_control;
    c.xi_word_3 = get16(r, 0);
    // All 50 slots are copied whatever the count says, unlike in the mid-size tail. They end at 2
    // + 9 * 50 = 452, where the count byte follows.
    for (int i = 0; i < 50; ++i) get_str(r, 2 + 9 * static_cast<size_t>(i), 8, STR(c.xi_entries[i]));
    c.xi_entry_count = get8(r, 452);
    get_str(r, 453, 35, STR(c.user_alias));
    get_str(r, 489, 80, STR(c.user_comment));
    get_str(r, 570, 8, STR(c.first_call_date));
    // This form has 25 bytes of the block, while the large one has 200 and uses the same field.
    get_bytes(r, 579, c.xi_block_1, 25);
    get_str(r, 604, 8, STR(c.birth_date));
    get_str(r, 613, 8, STR(c.expiry_date));
    c.screen_width = get8(r, 622);
    c.xi_number_1 = get8(r, 623);
    c.xi_number_2 = get8(r, 624);
    c.xi_byte_2 = get8(r, 625);
    c.xi_byte_3 = get8(r, 626);
    get_str(r, 627, 35, STR(c.xi_name_1));
    c.error_free_connect = get8(r, 706) != 0;
    c.sysop_next = get8(r, 707) != 0;
    c.xi_byte_4 = get8(r, 708);
    // Five slots of 41 bytes, a length byte and 40 characters each, run from 709 up to 914.
    for (int i = 0; i < 5; ++i) get_str(r, 709 + 41 * static_cast<size_t>(i), 40, STR(c.xi_lines[i]));
    get_bytes(r, 914, c.xi_bytes_3, 3);
}

// Stores the extension.
static void ext_write(Rec& r) {
    const DoorControl& c = door_control;
    put16(r, 0, c.xi_word_3);
    // Entries beyond xi_entry_count are stored too, so what they held when read survives the round
    // trip.
    for (int i = 0; i < 50; ++i) put_str(r, 2 + 9 * static_cast<size_t>(i), 8, STR(c.xi_entries[i]));
    put8(r, 452, c.xi_entry_count);
    put_str(r, 453, 35, STR(c.user_alias));
    put_str(r, 489, 80, STR(c.user_comment));
    put_str(r, 570, 8, STR(c.first_call_date));
    put_bytes(r, 579, c.xi_block_1, 25);
    put_str(r, 604, 8, STR(c.birth_date));
    put_str(r, 613, 8, STR(c.expiry_date));
    put8(r, 622, c.screen_width);
    put8(r, 623, c.xi_number_1);
    put8(r, 624, c.xi_number_2);
    put8(r, 625, c.xi_byte_2);
    put8(r, 626, c.xi_byte_3);
    put_str(r, 627, 35, STR(c.xi_name_1));
    put8(r, 706, c.error_free_connect ? 1 : 0);
    put8(r, 707, c.sysop_next ? 1 : 0);
    put8(r, 708, c.xi_byte_4);
    for (int i = 0; i < 5; ++i) put_str(r, 709 + 41 * static_cast<size_t>(i), 40, STR(c.xi_lines[i]));
    put_bytes(r, 914, c.xi_bytes_3, 3);
}

// ---------------------------------------------------------------------------
// Large record (form 11)

// Reads the large record.
static void large_read(const Rec& r) {
    DoorControl& c = door_control;
    // Many fields match those of the base record but sit at other offsets or have other widths:
    // the password moves from 303 to 1210 and the phone numbers grow from 12 to 15 characters. An
    // offset taken from base_read is therefore not valid here.
    c.baud = get16(r, 0);
    c.system_calls = get32(r, 2);
    get_str(r, 6, 35, STR(c.last_caller));
    get_str(r, 42, 35, STR(c.xi_name_2));
    get_str(r, 170, 8, STR(c.time_log_date));
    get_bytes(r, 179, c.time_log, 62);
    get_str(r, 241, 35, STR(c.user_name));
    get_str(r, 277, 25, STR(c.location));
    get_str(r, 303, 50, STR(c.xi_text_2));
    for (int i = 0; i < 3; ++i) get_str(r, 354 + 51 * static_cast<size_t>(i), 50, STR(c.xi_texts[i]));
    get_str(r, 507, 35, STR(c.user_alias));
    get_str(r, 543, 80, STR(c.user_comment));
    c.xi_long_2 = get32(r, 624);
    get_str(r, 628, 15, STR(c.data_phone));
    get_str(r, 644, 15, STR(c.voice_phone));
    get_str(r, 660, 5, STR(c.last_call_time));
    get_str(r, 666, 8, STR(c.last_call_date));
    c.user_attribute = get8(r, 675);
    c.user_attribute2 = get8(r, 676);
    get_bytes(r, 677, c.user_flags, 4);
    c.user_credit = get32(r, 681);
    c.user_pending = get32(r, 685);
    c.msgs_posted = get16(r, 689);
    c.security_level = get16(r, 691);
    c.last_read_msg = get32(r, 693);
    c.times_called = get32(r, 697);
    c.uploads = get32(r, 701);
    c.downloads = get32(r, 705);
    c.upload_kb = get32(r, 709);
    c.download_kb = get32(r, 713);
    c.today_download_kb = get32(r, 717);
    c.time_used_today = get16(r, 721);
    c.screen_length = get16(r, 723);
    c.xi_byte_1 = get8(r, 725);
    c.user_group = get16(r, 726);
    get_bytes(r, 728, c.xi_block_1, 200);
    get_str(r, 1128, 8, STR(c.first_call_date));
    get_str(r, 1137, 8, STR(c.birth_date));
    get_str(r, 1146, 8, STR(c.expiry_date));
    c.screen_width = get8(r, 1155);
    c.xi_byte_2 = get8(r, 1156);
    c.xi_byte_3 = get8(r, 1157);
    get_str(r, 1158, 35, STR(c.xi_name_1));
    c.xi_number_1 = get16(r, 1194);
    c.xi_number_2 = get16(r, 1196);
    get_bytes(r, 1198, c.xi_bytes_4, 4);
    // Any value other than 1 reads as 'F', and large_write stores everything but 'M' as 2, so a 0
    // in the file comes back as 2.
    c.user_sex = get8(r, 1202) == 1 ? 'M' : 'F';
    c.xi_long_1 = get32(r, 1203);
    get_bytes(r, 1207, c.xi_bytes_5, 2);
    c.xi_byte_6 = get8(r, 1209);
    get_str(r, 1210, 15, STR(c.user_password));
    c.event_status = get8(r, 1257);
    get_str(r, 1258, 5, STR(c.event_time));
    get_bytes(r, 1264, c.event_info, 3);
    get_str(r, 1267, 8, STR(c.xi_date_1));
    get_bytes(r, 1276, c.xi_bytes_1, 2);
    get_str(r, 1278, 5, STR(c.login_time));
    get_str(r, 1284, 8, STR(c.xi_date_2));
    // The cast restores the sign: FF FF is -1 minute, not 65535.
    c.time_left = static_cast<int16_t>(get16(r, 1293));
    get_bytes(r, 1295, c.xi_bytes_2, 4);
    c.user_record_number = get16(r, 1299);
    c.xi_word_1 = get16(r, 1301);
    c.user_num_pages = get16(r, 1303);
    c.xi_word_2 = get16(r, 1305);
    get_str(r, 1307, 5, STR(c.xi_time_1));
    c.xi_long_3 = get32(r, 1313);
    c.user_wants_chat = get8(r, 1317) != 0;
    c.xi_word_3 = get16(r, 1318);
    for (int i = 0; i < 50; ++i) get_str(r, 1320 + 9 * static_cast<size_t>(i), 8, STR(c.xi_entries[i]));
    c.xi_entry_count = get8(r, 1770);
    c.error_free_connect = get8(r, 1971) != 0;
    c.sysop_next = get8(r, 1972) != 0;
    c.xi_byte_4 = get8(r, 1973);
    for (int i = 0; i < 5; ++i) get_str(r, 1974 + 41 * static_cast<size_t>(i), 40, STR(c.xi_lines[i]));
    get_bytes(r, 2179, c.xi_bytes_3, 3);
    get_str(r, 2182, 77, STR(c.chat_reason));
    // The file counts pages from 1 and the kit from 0, so 1 becomes page 0. A 0 in the file wraps
    // round to 255.
    kit_state.dropfile_status_page = static_cast<uint8_t>(get8(r, 2263) - 1);
    get_str(r, 2264, 8, STR(c.xi_date_3));
    c.xi_word_4 = get16(r, 2273);
    c.user_rip = get8(r, 2276) != 0;
    c.xi_byte_5 = get8(r, 2277);
}

// Stores the large record.
static void large_write(Rec& r) {
    const DoorControl& c = door_control;
    // Here the speed is written back from door_control, which base_write does not do.
    put16(r, 0, c.baud);
    put32(r, 2, c.system_calls);
    put_str(r, 6, 35, STR(c.last_caller));
    put_str(r, 42, 35, STR(c.xi_name_2));
    put_str(r, 170, 8, STR(c.time_log_date));
    put_bytes(r, 179, c.time_log, 62);
    put_str(r, 241, 35, STR(c.user_name));
    put_str(r, 277, 25, STR(c.location));
    put_str(r, 303, 50, STR(c.xi_text_2));
    for (int i = 0; i < 3; ++i) put_str(r, 354 + 51 * static_cast<size_t>(i), 50, STR(c.xi_texts[i]));
    put_str(r, 507, 35, STR(c.user_alias));
    put_str(r, 543, 80, STR(c.user_comment));
    put32(r, 624, c.xi_long_2);
    put_str(r, 628, 15, STR(c.data_phone));
    put_str(r, 644, 15, STR(c.voice_phone));
    put_str(r, 660, 5, STR(c.last_call_time));
    put_str(r, 666, 8, STR(c.last_call_date));
    put8(r, 675, c.user_attribute);
    put8(r, 676, c.user_attribute2);
    put_bytes(r, 677, c.user_flags, 4);
    put32(r, 681, c.user_credit);
    put32(r, 685, c.user_pending);
    put16(r, 689, c.msgs_posted);
    put16(r, 691, c.security_level);
    put32(r, 693, c.last_read_msg);
    put32(r, 697, c.times_called);
    put32(r, 701, c.uploads);
    put32(r, 705, c.downloads);
    put32(r, 709, c.upload_kb);
    put32(r, 713, c.download_kb);
    put32(r, 717, c.today_download_kb);
    put16(r, 721, c.time_used_today);
    put16(r, 723, c.screen_length);
    put8(r, 725, c.xi_byte_1);
    put16(r, 726, c.user_group);
    put_bytes(r, 728, c.xi_block_1, 200);
    put_str(r, 1128, 8, STR(c.first_call_date));
    put_str(r, 1137, 8, STR(c.birth_date));
    put_str(r, 1146, 8, STR(c.expiry_date));
    put8(r, 1155, c.screen_width);
    put8(r, 1156, c.xi_byte_2);
    put8(r, 1157, c.xi_byte_3);
    put_str(r, 1158, 35, STR(c.xi_name_1));
    put16(r, 1194, c.xi_number_1);
    put16(r, 1196, c.xi_number_2);
    put_bytes(r, 1198, c.xi_bytes_4, 4);
    put8(r, 1202, c.user_sex == 'M' ? 1 : 2);
    put32(r, 1203, c.xi_long_1);
    put_bytes(r, 1207, c.xi_bytes_5, 2);
    put8(r, 1209, c.xi_byte_6);
    put_str(r, 1210, 15, STR(c.user_password));
    put8(r, 1257, c.event_status);
    put_str(r, 1258, 5, STR(c.event_time));
    put_bytes(r, 1264, c.event_info, 3);
    put_str(r, 1267, 8, STR(c.xi_date_1));
    put_bytes(r, 1276, c.xi_bytes_1, 2);
    put_str(r, 1278, 5, STR(c.login_time));
    put_str(r, 1284, 8, STR(c.xi_date_2));
    // The time left is stored directly, so this form needs no correction by minutes_taken.
    put16(r, 1293, static_cast<uint16_t>(c.time_left));
    put_bytes(r, 1295, c.xi_bytes_2, 4);
    put16(r, 1299, c.user_record_number);
    put16(r, 1301, c.xi_word_1);
    put16(r, 1303, c.user_num_pages);
    put16(r, 1305, c.xi_word_2);
    put_str(r, 1307, 5, STR(c.xi_time_1));
    put32(r, 1313, c.xi_long_3);
    put8(r, 1317, c.user_wants_chat ? 1 : 0);
    put16(r, 1318, c.xi_word_3);
    for (int i = 0; i < 50; ++i) put_str(r, 1320 + 9 * static_cast<size_t>(i), 8, STR(c.xi_entries[i]));
    put8(r, 1770, c.xi_entry_count);
    put8(r, 1971, c.error_free_connect ? 1 : 0);
    put8(r, 1972, c.sysop_next ? 1 : 0);
    put8(r, 1973, c.xi_byte_4);
    for (int i = 0; i < 5; ++i) put_str(r, 1974 + 41 * static_cast<size_t>(i), 40, STR(c.xi_lines[i]));
    put_bytes(r, 2179, c.xi_bytes_3, 3);
    put_str(r, 2182, 77, STR(c.chat_reason));
    // Back to counting from 1: page 0 is stored as 1. Without status_page_in_dropfile the byte
    // keeps the value that was read.
    if (kit_state.status_page_in_dropfile) put8(r, 2263, kit_state.status_page + 1u);
    put_str(r, 2264, 8, STR(c.xi_date_3));
    put16(r, 2273, c.xi_word_4);
    put8(r, 2276, c.user_rip ? 1 : 0);
    put8(r, 2277, c.xi_byte_5);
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
    // Cleared before anything can fail, so a missing, short or unreadable file leaves no earlier
    // record that could be written back.
    exitinfo.held = false;
    dropfile_beside("EXITINFO.BBS", exitinfo.path, sizeof exitinfo.path);
    FILE* f = exitinfo.path[0] ? fopen(exitinfo.path, "rb") : nullptr;
    if (f == nullptr) return;
    long size = -1;
    if (fseek(f, 0, SEEK_END) == 0) size = ftell(f);
    // A failed seek leaves the size at -1, which this test rejects together with files that are
    // too short.
    bool ok = size >= 452 && fseek(f, 0, SEEK_SET) == 0;
    uint8_t form = 0;
    if (ok) {
        // The zeros stand in for whatever the file is too short to supply, and they remove the
        // bytes of an earlier read.
        memset(exitinfo.base, 0, sizeof exitinfo.base);
        memset(exitinfo.ext, 0, sizeof exitinfo.ext);
        memset(exitinfo.large, 0, sizeof exitinfo.large);
        // The limits are lower bounds, so the largest has to be tested first. A file of 2000 bytes
        // is read as the extended form, one of 900 as the mid-size form and one of 460 as the
        // short form.
        if (size >= 2363) {
            form = INFO_EXITINFO_LARGE;
            ok = read_exact(f, exitinfo.large, EXITINFO_LARGE_SIZE);
            exitinfo.bytes_read = EXITINFO_LARGE_SIZE;
        } else if (size >= 1493) {
            form = INFO_EXITINFO_EXT;
            // The extension follows the base part directly, at file offset 476. Both parts must be
            // complete for the record to count.
            ok = read_exact(f, exitinfo.base, 476) && read_exact(f, exitinfo.ext, EXITINFO_EXT_SIZE);
            // Covers the base part only; write_exit_info writes the extension separately.
            exitinfo.bytes_read = 476;
        } else if (size >= 477) {
            form = INFO_EXITINFO_MID;
            // At most 902 bytes are used: a file of 1200 gives 902, one of 600 gives 600. The same
            // number is written back, so fields beyond a shorter file's end are not stored.
            size_t n = size > 902 ? 902 : static_cast<size_t>(size);
            ok = read_exact(f, exitinfo.base, n);
            exitinfo.bytes_read = n;
        } else {
            form = INFO_EXITINFO;
            ok = read_exact(f, exitinfo.base, static_cast<size_t>(size));
            // Set to the full short form even when the file had fewer bytes, 452 for example. The
            // write then puts out all 476, with zeros where nothing was read or stored.
            exitinfo.bytes_read = 476;
        }
    }
    // Decoding waits until the whole read has succeeded, so a file cut off halfway changes none of
    // the record's fields in door_control.
    if (ok) {
        if (form == INFO_EXITINFO_LARGE) {
            large_read(Rec{exitinfo.large, EXITINFO_LARGE_SIZE});
        } else {
            Rec base{exitinfo.base, EXITINFO_BASE_SIZE};
            base_read(base);
            if (form == INFO_EXITINFO_MID)
                mid_tail_read(base);
            else
                short_tail_read(base);
            if (form == INFO_EXITINFO_EXT) ext_read(Rec{exitinfo.ext, EXITINFO_EXT_SIZE});
        }
        // Derived from the attribute bytes just decoded, so this has to follow the read functions.
        // An attribute of 0x0C sets both ANSI here and page pausing below.
        c.user_ansi = (c.user_attribute & 0x08) != 0;
        c.user_avatar = (c.user_attribute2 & 0x02) != 0;
        c.info_type = form;
        c.user_attribute_known = true;
        exitinfo.form = form;
        // From here on write_exit_info may run; it relies on the form, the path and bytes_read set
        // above.
        exitinfo.held = true;
    }
    // Runs for a rejected file too, and then uses the attribute that door_control already had.
    // When no file could be opened, the function has returned before this point.
    c.page_pausing = (c.user_attribute & 0x04) != 0;
    fclose(f);
}

// The path of the record held.
void exit_info_path(char* path, size_t size) {
    // The path is empty once the record has been written or released, so a caller that needs it
    // must ask before write_exit_info.
    str_copy(path, exitinfo.held ? exitinfo.path : "", size);
}

// Writes the record back over the file it came from.
bool write_exit_info(bool hang_up) {
    return write_exit_info(exitinfo.path, hang_up);
}

// Writes the record over the start of the given file.
bool write_exit_info(const char* path, bool hang_up) {
    if (!exitinfo.held || path == nullptr || path[0] == '\0') return false;
    // Cleared before the open, so a failed attempt also uses up the record and a second call
    // returns false. The fields are encoded into the buffers in place, and a repeat would lower
    // the minutes word again.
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
            short_tail_write(base);
        if (exitinfo.form == INFO_EXITINFO_EXT) {
            Rec ext{exitinfo.ext, EXITINFO_EXT_SIZE};
            ext_write(ext);
        }
        base_write(base);
        // bytes_read keeps the length of the base part to what the form calls for: 476 for the
        // short and extended forms, the number of bytes read for the mid-size one.
        ok = fwrite(exitinfo.base, 1, exitinfo.bytes_read, f) == exitinfo.bytes_read;
        if (ok && exitinfo.form == INFO_EXITINFO_EXT)
            ok = fwrite(exitinfo.ext, 1, EXITINFO_EXT_SIZE, f) == EXITINFO_EXT_SIZE;
    }
    // Buffered bytes may reach the file only at the close, so an error there makes the whole write
    // a failure.
    if (fclose(f) != 0) ok = false;
    return ok;
}

}  // namespace tessaline::detail
