// Byte layouts of the question and voter records.
#include <cstring>

#include "app/records.h"
#include "tests/support/fake_app_io.h"

// Little-endian 32-bit value at offset.
static uint32_t le32(const uint8_t* bytes, size_t offset) {
    // Only the top byte needs the cast: a byte of 0x80 or more shifted by 24 does not fit a signed
    // int, while the lower three always do.
    return bytes[offset] | bytes[offset + 1] << 8 | bytes[offset + 2] << 16 | static_cast<uint32_t>(bytes[offset + 3]) << 24;
}

TEST(Records, QuestionFieldsStandAtTheirOffsetsLittleEndian) {
    QuestionRecord r{};
    memcpy(r.question, "Q?", 3);
    memcpy(r.answers[0], "First", 6);
    memcpy(r.answers[14], "Last", 5);
    r.answer_count = 15;
    // The low byte differs per slot and the other bytes differ from each other, so both a wrong
    // slot and a wrong byte order show.
    for (int i = 0; i < MAX_ANSWERS; ++i) r.votes[i] = 0x01020300 + i;
    r.total_votes = 0x0A0B0C0D;
    r.add_allowed = 1;
    memcpy(r.creator, "Grace", 6);
    // The top bit is set, so the field is negative in memory, yet the same 32 bits must reach the
    // file.
    r.created = static_cast<int32_t>(0xF1E2D3C4u);
    uint8_t b[QUESTION_RECORD_SIZE];
    // A byte the encoder forgets keeps 0xEE instead of passing for a zero.
    memset(b, 0xEE, sizeof b);
    record_question_encode(&r, b);
    EXPECT_EQ(memcmp(b + 0, "Q?", 3), 0);
    EXPECT_EQ(memcmp(b + 72, "First", 6), 0);
    // 72 + 14 * 32 = 520, and the slot's 32 bytes end at 552, where the answer count begins.
    EXPECT_EQ(memcmp(b + 72 + 14 * 32, "Last", 5), 0);
    EXPECT_EQ(le32(b, 552), 15u);
    EXPECT_EQ(b[556], 0x00);
    EXPECT_EQ(b[557], 0x03);
    EXPECT_EQ(le32(b, 556 + 14 * 4), 0x0102030Eu);
    EXPECT_EQ(le32(b, 616), 0x0A0B0C0Du);
    EXPECT_EQ(le32(b, 620), 1u);
    EXPECT_EQ(memcmp(b + 624, "Grace", 6), 0);
    EXPECT_EQ(le32(b, 660), 0xF1E2D3C4u);
}

TEST(Records, VoterFieldsStandAtTheirOffsets) {
    VoterRecord v{};
    memcpy(v.name, "Ada", 4);
    v.voted[0] = 1;
    // The flags take one byte per question after the 36 bytes of the name, so flag 199 stands at
    // 36 + 199 = 235.
    v.voted[199] = 1;
    uint8_t b[VOTER_RECORD_SIZE];
    record_voter_encode(&v, b);
    EXPECT_EQ(memcmp(b, "Ada\0", 4), 0);
    EXPECT_EQ(b[36], 1);
    EXPECT_EQ(b[37], 0);
    EXPECT_EQ(b[235], 1);
}

TEST(Records, DamagedBytesRoundTripUnchanged) {
    // Texts without NUL and figures far out of range come back byte for byte.
    uint8_t in[QUESTION_RECORD_SIZE];
    // Neighbouring bytes differ, so a shifted or swapped byte shows. The count at 552 becomes
    // 0x3029221B, which decoding must keep rather than limit to 15.
    for (size_t i = 0; i < sizeof in; ++i) in[i] = static_cast<uint8_t>(i * 7 + 3);
    QuestionRecord r;
    record_question_decode(in, &r);
    uint8_t out[QUESTION_RECORD_SIZE];
    record_question_encode(&r, out);
    EXPECT_EQ(memcmp(in, out, sizeof in), 0);
    uint8_t vin[VOTER_RECORD_SIZE], vout[VOTER_RECORD_SIZE];
    // The first flag byte becomes 255 - 36 = 219; flags other than 0 and 1 must survive too.
    for (size_t i = 0; i < sizeof vin; ++i) vin[i] = static_cast<uint8_t>(0xFF - i);
    VoterRecord v;
    record_voter_decode(vin, &v);
    record_voter_encode(&v, vout);
    EXPECT_EQ(memcmp(vin, vout, sizeof vin), 0);
}

TEST(Records, AnswerCountIsHeldToTheFifteenSlots) {
    struct Case {
        int32_t stored;
        int used;
    } cases[] = {{-5, 0}, {0, 0}, {1, 1}, {15, 15}, {16, 15}, {0x7FFFFFFF, 15}};
    // The limit applies when the count is used, not when it is stored.
    for (const Case& c : cases) {
        QuestionRecord r{};
        r.answer_count = c.stored;
        EXPECT_EQ(record_answer_count(&r), c.used) << c.stored;
    }
    char full[4] = {'a', 'b', 'c', 'd'};
    // Without a NUL the length stops at the size given, so nothing behind the field is read.
    EXPECT_EQ(record_text_length(full, 4), 4u);
    EXPECT_EQ(record_text_length("ab\0d", 4), 2u);
}
