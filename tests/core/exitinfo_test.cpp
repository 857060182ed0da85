// EXITINFO.BBS: the forms by size, the fields at their offsets, the
// write-back over the same bytes, and the special cases of the record.
#include <cstring>
#include <string>
#include <vector>

#include "kit/dropfile/dropfile.h"
#include "kit/dropfile/exitinfo.h"
#include "kit/platform/host.h"
#include "kit/tessaline.h"
#include "tests/support/dropfile_fixtures.h"
#include "tests/support/fakes.h"

namespace {

using Bytes = std::string;

// A string[n] slot: length byte then the text.
void put_str(Bytes& b, size_t at, const std::string& text) {
    // One byte holds the length, so the text can be at most 255 long. Bytes of the slot after the
    // text stay as they were, and the caller must leave room in b for length and text.
    b[at] = static_cast<char>(text.size());
    memcpy(&b[at + 1], text.data(), text.size());
}

// Low byte first: 100 at offset 435 becomes 0x64 there and 0x00 at 436.
void put16(Bytes& b, size_t at, unsigned v) {
    b[at] = static_cast<char>(v & 0xFF);
    b[at + 1] = static_cast<char>((v >> 8) & 0xFF);
}

unsigned get16(const Bytes& b, size_t at) {
    // Both bytes go through unsigned char, since a negative plain char would fill the upper bits
    // with ones. The bytes 0x34, 0x12 give 0x1234.
    return static_cast<unsigned char>(b[at]) | static_cast<unsigned char>(b[at + 1]) << 8;
}

// Bytes of a pseudo-random pattern, the same on every run.
Bytes noise(size_t n, uint32_t seed) {
    Bytes b(n, '\0');
    for (char& c : b) {
        // Unsigned arithmetic wraps at 32 bits, so the sequence depends on the seed alone.
        seed = seed * 1103515245u + 12345u;
        // Bits 16 to 23 are taken because the low byte of such a generator repeats within 256
        // steps.
        c = static_cast<char>(seed >> 16);
    }
    return b;
}

class ExitInfoTest : public KitTest {
protected:
    fixture::TempDir dir;
    std::string path() const { return dir / "EXITINFO.BBS"; }

    void SetUp() override {
        KitTest::SetUp();
        str_copy(dropfile.drop_file_dir, (dir.path + "/").c_str());
        door_control.info_type = INFO_NONE;
        // The start equals the fake clock's time, so no minutes have passed until a test moves the
        // clock.
        kit_state.door_start_time = host.clock->now();
    }
    // Writes the file and reads it.
    void read(const Bytes& b) {
        fixture::write_file(path(), b);
        read_exit_info();
    }
    // Writes the record back (time settled: no minutes taken); the file.
    Bytes write_back(bool hang_up = false) {
        // With both times equal and the clock unmoved, the minutes word goes back as it was read;
        // whole-file comparisons depend on that.
        kit_state.initial_time_left = door_control.time_left;
        // EXPECT rather than ASSERT: a fatal assertion returns without a value, which does not
        // compile in a function that returns Bytes.
        EXPECT_TRUE(write_exit_info(hang_up));
        return fixture::read_file(path());
    }
};

}  // namespace

TEST_F(ExitInfoTest, FormChosenBySize) {
    struct Case {
        size_t size;
        uint8_t form;
    };
    // The sizes stand in pairs on each side of a boundary: 451 is too short for any form and 452
    // is the first accepted, 476 ends the short form and 477 starts the mid-size one, and so on.
    const Case cases[] = {
        {451, INFO_NONE}, {452, INFO_EXITINFO}, {476, INFO_EXITINFO}, {477, INFO_EXITINFO_MID},
        {1492, INFO_EXITINFO_MID}, {1493, INFO_EXITINFO_EXT}, {2362, INFO_EXITINFO_EXT},
        {2363, INFO_EXITINFO_LARGE}, {4000, INFO_EXITINFO_LARGE},
    };
    for (const Case& k : cases) {
        SCOPED_TRACE(k.size);
        // Without this reset a read that set nothing would still pass at 476, as the form left
        // from 452 is the one expected there.
        door_control.info_type = INFO_NONE;
        door_control.user_attribute_known = false;
        read(Bytes(k.size, '\0'));
        EXPECT_EQ(door_control.info_type, k.form);
        EXPECT_EQ(door_control.user_attribute_known, k.form != INFO_NONE);
    }
}

TEST_F(ExitInfoTest, MissingFileSetsNothing) {
    read_exit_info();
    EXPECT_EQ(door_control.info_type, INFO_NONE);
    EXPECT_FALSE(write_exit_info(false));
}

TEST_F(ExitInfoTest, SampleReadsAndWritesBackTheSameBytes) {
    Bytes original = fixture::sample("synchronet-dos/EXITINFO.BBS");
    // 903 lies between 477 and 1492, hence the mid-size form below.
    ASSERT_EQ(original.size(), 903u);
    read(original);
    EXPECT_EQ(door_control.info_type, INFO_EXITINFO_MID);
    EXPECT_EQ(door_control.baud, 38400u);
    EXPECT_STREQ(door_control.user_name, "JaneQ");
    EXPECT_STREQ(door_control.location, "Springfield, IL");
    EXPECT_STREQ(door_control.voice_phone, "217-555-0142");
    EXPECT_STREQ(door_control.last_call_time, "21:15");
    EXPECT_STREQ(door_control.last_call_date, "03/10/25");
    EXPECT_STREQ(door_control.login_time, "19:40");
    EXPECT_EQ(door_control.security_level, 50);
    EXPECT_EQ(door_control.screen_length, 25);
    EXPECT_EQ(door_control.user_record_number, 42);
    EXPECT_TRUE(door_control.user_ansi);      // attribute bit 0x08
    EXPECT_TRUE(door_control.page_pausing);   // attribute bit 0x04
    // Comparing the whole file also covers bytes that none of the checks above name.
    EXPECT_EQ(write_back(), original);
}

TEST_F(ExitInfoTest, ShortFormGrowsTo476Bytes) {
    Bytes b(452, '\0');
    put16(b, 373, 50);
    put_str(b, 241, "Some One");
    read(b);
    EXPECT_EQ(door_control.info_type, INFO_EXITINFO);
    EXPECT_STREQ(door_control.user_name, "Some One");
    EXPECT_STREQ(door_control.xi_time_1, "");
    EXPECT_STREQ(door_control.xi_text_1, "");
    EXPECT_FALSE(door_control.user_wants_chat);
    Bytes out = write_back();
    // The file gains 24 bytes. Its first 452 must be unchanged; the values of the added ones are
    // not checked.
    ASSERT_EQ(out.size(), 476u);
    EXPECT_EQ(out.substr(0, 452), b);
}

TEST_F(ExitInfoTest, MidSizeCountByte255) {
    Bytes b(903, '\0');
    b[454] = static_cast<char>(255);
    // Slots are 9 bytes apart, so the twentieth starts at 455 + 9 * 19 = 626 and the extra entry
    // follows at 635.
    for (int i = 0; i < 20; ++i) put_str(b, 455 + 9 * i, "E" + std::to_string(i));
    put_str(b, 635, "LAST");
    read(b);
    // A count byte of 255 reads as 20, the number of regular slots, and is written back as 20
    // rather than 255.
    EXPECT_EQ(door_control.xi_entry_count, 20);
    EXPECT_STREQ(door_control.xi_entries[19], "E19");
    EXPECT_STREQ(door_control.xi_entries[20], "LAST");
    Bytes out = write_back(true);
    EXPECT_EQ(out[454], 20);
    EXPECT_EQ(out[700], 1);  // hung up
    // 190 bytes from 455 take in all 21 slots (189 bytes) and the byte at 644.
    EXPECT_EQ(out.substr(455, 190), b.substr(455, 190));
}

// The mid-size form carries the RIP flag at 702: the caller keeps RIP and
// the BBS's record keeps the flag; a file that ends before it has none.
TEST_F(ExitInfoTest, MidSizeRipFlagRoundTrips) {
    const struct {
        size_t size;
        int flag;
        bool rip;
    } cases[] = {{902, 1, true}, {1492, 1, true}, {902, 0, false}, {702, -1, false}};
    for (const auto& k : cases) {
        SCOPED_TRACE(k.size);
        Bytes b(k.size, '\0');
        // A flag of -1 marks the file of 702 bytes, whose last offset is 701, so there is no byte
        // to set.
        if (k.flag >= 0) b[702] = static_cast<char>(k.flag);
        // Starts from the opposite value, so the read itself must set or clear it, also when the
        // file has no flag.
        door_control.user_rip = !k.rip;
        read(b);
        ASSERT_EQ(door_control.info_type, INFO_EXITINFO_MID);
        EXPECT_EQ(door_control.user_rip, k.rip);
        Bytes out = write_back();
        if (k.flag >= 0) {
            EXPECT_EQ(out[702], k.flag);
        } else {
            // Unlike the short form, a mid-size file is not lengthened to make room for the flag.
            EXPECT_EQ(out.size(), k.size);
        }
    }
}

TEST_F(ExitInfoTest, LengthByteBeyondItsSlotReadsEmpty) {
    Bytes b(476, '\0');
    b[241] = 40;  // string[35]
    // Fills all 35 text bytes, so the empty result comes from the length byte alone: the name is
    // not cut to fit.
    memcpy(&b[242], "A name that is far too long for its slot", 35);
    read(b);
    EXPECT_STREQ(door_control.user_name, "");
}

TEST_F(ExitInfoTest, LargeFormSexCodes) {
    struct Case {
        int code;
        char sex;
        int written;
    };
    // Code 0 reads as 'F' and goes back as 2, so this byte is normalised and not kept; 1 and 2
    // survive the round trip.
    const Case cases[] = {{0, 'F', 2}, {1, 'M', 1}, {2, 'F', 2}};
    for (const Case& k : cases) {
        Bytes b(2363, '\0');
        b[1202] = static_cast<char>(k.code);
        read(b);
        EXPECT_EQ(door_control.user_sex, k.sex);
        EXPECT_EQ(write_back()[1202], k.written);
    }
}

TEST_F(ExitInfoTest, LargeFormStatusPage) {
    Bytes b(2363, '\0');
    b[2263] = 3;
    read(b);
    // The file counts pages from 1 and the kit from 0, so 3 in the file is page 2.
    EXPECT_EQ(kit_state.dropfile_status_page, 2);
    kit_state.status_page = 5;
    EXPECT_EQ(write_back()[2263], 3);  // not exchanged: left as it was
    read(b);
    kit_state.status_page_in_dropfile = true;
    // Page 5 is written as 5 + 1 = 6 now that the page is exchanged.
    EXPECT_EQ(write_back()[2263], 6);
}

TEST_F(ExitInfoTest, MinutesWordFollowsTheTimeTheDoorGaveOrTook) {
    Bytes b(476, '\0');
    put16(b, 435, 100);
    read(b);
    // The door added 10 minutes and the caller stayed 5 (charged 5).
    kit_state.initial_time_left = 30;
    // 35 - 30 gives 5 minutes more than at the start, and 5 more were used up meanwhile: 100 + 5 +
    // 5 = 110.
    door_control.time_left = 35;
    fake::clock_advance_ms(5 * 60 * 1000);
    // Called directly, because write_back would first make the two times equal and lose the
    // difference.
    ASSERT_TRUE(write_exit_info(false));
    EXPECT_EQ(get16(fixture::read_file(path()), 435), 110u);
}

TEST_F(ExitInfoTest, FieldsLandAtTheirOffsets) {
    read(Bytes(1493, '\0'));
    ASSERT_EQ(door_control.info_type, INFO_EXITINFO_EXT);
    str_copy(door_control.user_name, "A Caller Whose Name Is Longer Than Thirty-Five");
    str_copy(door_control.user_alias, "Alias");
    door_control.time_used_today = 0x1234;
    // The word at 365 holds 0x5678; the upper half 0x1234 is dropped.
    door_control.user_credit = 0x12345678;  // low 16 bits only
    door_control.baud = 2400;               // offset 0 is not written in this form
    Bytes out = write_back();
    ASSERT_EQ(out.size(), 1493u);
    // A name longer than string[35] is cut, and the length byte gives the cut length.
    EXPECT_EQ(out[241], 35);
    EXPECT_EQ(out.substr(242, 35), std::string("A Caller Whose Name Is Longer Than Thirty-Five").substr(0, 35));
    EXPECT_EQ(get16(out, 387), 0x1234u);
    EXPECT_EQ(get16(out, 365), 0x5678u);
    EXPECT_EQ(get16(out, 0), 0u);
    EXPECT_EQ(out[476 + 453], 5);
    EXPECT_EQ(out.substr(476 + 454, 5), "Alias");
}

TEST_F(ExitInfoTest, AttributeBits) {
    Bytes b(2363, '\0');
    b[675] = 0x08;  // ANSI, no page pausing
    b[676] = 0x02;  // AVATAR
    read(b);
    EXPECT_TRUE(door_control.user_ansi);
    EXPECT_TRUE(door_control.user_avatar);
    EXPECT_FALSE(door_control.page_pausing);
}

// Every byte the kit does not know goes back unchanged, and a second round
// trip changes nothing more.
TEST_F(ExitInfoTest, UnknownBytesPassThroughInEveryForm) {
    struct Range {
        size_t from, to;  // [from, to)
    };
    struct Case {
        size_t size;
        std::vector<Range> unused;
    };
    const Case cases[] = {
        {476, {{42, 170}, {396, 399}}},
        {902, {{42, 170}, {396, 399}, {644, 700}, {701, 702}, {703, 902}}},
        {1493, {{42, 170}, {396, 399}, {476 + 663, 476 + 706}, {476 + 917, 1493}}},
        {2363, {{78, 170}, {928, 1128}, {1226, 1257}, {1771, 1971}, {2260, 2263}, {2275, 2276}, {2278, 2363}}},
    };
    for (const Case& k : cases) {
        SCOPED_TRACE(k.size);
        // Noise puts impossible lengths and codes into known fields too, so the first write may
        // change those; only the ranges listed must match b.
        Bytes b = noise(k.size, static_cast<uint32_t>(k.size));
        read(b);
        Bytes once = write_back();
        for (const Range& r : k.unused) EXPECT_EQ(once.substr(r.from, r.to - r.from), b.substr(r.from, r.to - r.from));
        read(once);
        // The first write has settled the known fields, so reading and writing its result must
        // give the same bytes.
        EXPECT_EQ(write_back(), once);
    }
}
