// share-check's scratch file QUIB.CHK as bytes: the header's counter, the
// run slots and the update records, each record with its own check; what
// the file held once every run had finished, and the verdict on it.
#include "admin/share_check.h"

#include <cstring>

namespace {

// These eight bytes open the file, with the counter right behind them at byte 8; share_decode_head
// refuses a file that does not start with them.
constexpr uint8_t kMark[8] = {'Q', 'U', 'I', 'B', 'C', 'H', 'K', '1'};

// The low byte goes first whatever the machine's own byte order, so machines of different kinds
// read the same numbers: 0x0102 is stored as 02 01 00 00.
void put32(uint8_t* p, uint32_t v) {
    for (int i = 0; i < 4; ++i) p[i] = static_cast<uint8_t>(v >> (8 * i));
}
void put64(uint8_t* p, uint64_t v) {
    for (int i = 0; i < 8; ++i) p[i] = static_cast<uint8_t>(v >> (8 * i));
}
uint32_t get32(const uint8_t* p) {
    uint32_t v = 0;
    for (int i = 0; i < 4; ++i) v |= static_cast<uint32_t>(p[i]) << (8 * i);
    return v;
}
uint64_t get64(const uint8_t* p) {
    uint64_t v = 0;
    for (int i = 0; i < 8; ++i) v |= static_cast<uint64_t>(p[i]) << (8 * i);
    return v;
}

// FNV-1a over the bytes: a record's own check.
uint64_t checksum(const uint8_t* p, size_t n) {
    uint64_t h = 1469598103934665603ull;
    for (size_t i = 0; i < n; ++i) h = (h ^ p[i]) * 1099511628211ull;
    return h;
}

// Slot `i`'s 64 bytes.
void encode_slot(const ShareSlot& s, uint8_t* p) {
    // The fields end at byte 56; clearing the block first leaves the rest zero instead of whatever
    // the buffer held before.
    memset(p, 0, SHARE_RECORD);
    memcpy(p, s.id, 16);
    memcpy(p + 16, s.host, 24);
    put32(p + 40, s.state);
    put32(p + 44, s.planned);
    put32(p + 48, s.done);
    put32(p + 52, s.heartbeat);
}
void decode_slot(const uint8_t* p, ShareSlot* s) {
    memcpy(s->id, p, 16);
    memcpy(s->host, p + 16, 24);
    // The bytes come from a file and may hold no NUL at all, so one is forced into the last place
    // to keep the host a proper string.
    s->host[23] = '\0';
    s->state = get32(p + 40);
    s->planned = get32(p + 44);
    s->done = get32(p + 48);
    s->heartbeat = get32(p + 52);
}

// share_examine holds only such runs to their plan: in any other state, neither a low done count
// nor a missing record is held against the run.
bool finished(const ShareSlot& s) { return s.state == SLOT_DONE || s.state == SLOT_REPORTED; }

}  // namespace

bool share_decode_head(const std::vector<uint8_t>& bytes, ShareHead* head) {
    // The size is tested before the mark, which keeps the compare and the slot reads below inside
    // the bytes. On false, *head is left as it was.
    if (bytes.size() < SHARE_HEAD_BYTES || memcmp(bytes.data(), kMark, sizeof kMark) != 0) return false;
    head->counter = get64(bytes.data() + 8);
    // The first block holds the mark and the counter, so slot i starts 1 + i blocks in: slot 0 at
    // byte 64, slot 2 at byte 192.
    for (int i = 0; i < SHARE_SLOTS; ++i) decode_slot(bytes.data() + (1 + i) * SHARE_RECORD, &head->slots[i]);
    return true;
}

void share_encode_head(const ShareHead& head, std::vector<uint8_t>* bytes) {
    // The buffer only ever grows here, so update records already behind the header are kept.
    if (bytes->size() < SHARE_HEAD_BYTES) bytes->resize(SHARE_HEAD_BYTES, 0);
    memset(bytes->data(), 0, SHARE_RECORD);
    memcpy(bytes->data(), kMark, sizeof kMark);
    put64(bytes->data() + 8, head.counter);
    for (int i = 0; i < SHARE_SLOTS; ++i) encode_slot(head.slots[i], bytes->data() + (1 + i) * SHARE_RECORD);
}

std::vector<uint8_t> share_record(int slot, uint32_t seq, uint64_t counter, const uint8_t* run_id) {
    std::vector<uint8_t> r(SHARE_RECORD, 0);
    put32(r.data(), static_cast<uint32_t>(slot));
    put32(r.data() + 4, seq);
    put64(r.data() + 8, counter);
    memcpy(r.data() + 16, run_id, 16);
    // The check covers bytes 0 to 31, so it must be computed after those fields are filled in.
    // Bytes 40 to 63 stay zero and are not covered.
    put64(r.data() + 32, checksum(r.data(), 32));
    return r;
}

ShareFindings share_examine(const std::vector<uint8_t>& bytes) {
    ShareFindings f;
    ShareHead head{};
    if (!share_decode_head(bytes, &head)) {
        // Without the slots no record can be matched to a run, so this one finding stands for the
        // whole file.
        f.overwritten = 1;  // the header itself is gone
        return f;
    }
    f.counter = head.counter;
    std::vector<std::vector<int>> seen(SHARE_SLOTS);
    for (int i = 0; i < SHARE_SLOTS; ++i) {
        const ShareSlot& s = head.slots[i];
        if (!share_slot_in_use(s)) continue;
        ++f.runs;
        if (s.state == SLOT_GONE) ++f.gone;
        f.planned += s.planned;
        f.done += s.done;
        if (finished(s) && s.done < s.planned) f.lost += s.planned - s.done;
        // One tally per planned update. An unused slot's list stays empty.
        seen[i].assign(s.planned, 0);
    }
    // A run that stopped early explains a low counter, so the gap counts as lost only when none
    // did. Two runs of 100 updates with the counter at 198 give 2 lost.
    if (f.counter < f.planned && f.gone == 0) f.lost += f.planned - f.counter;
    if (f.counter > f.planned) f.overwritten += f.counter - f.planned;  // counted twice
    size_t body = bytes.size() - SHARE_HEAD_BYTES;
    f.records = body / SHARE_RECORD;
    // A body of 130 bytes is two whole records and 2 bytes over, which count as one finding.
    if (body % SHARE_RECORD != 0) ++f.overwritten;  // a torn record at the end
    for (uint64_t r = 0; r < f.records; ++r) {
        const uint8_t* p = bytes.data() + SHARE_HEAD_BYTES + r * SHARE_RECORD;
        uint32_t slot = get32(p), seq = get32(p + 4);
        // The order of these tests matters: the slot number must be in range before it indexes
        // head.slots and seen, and seq before it indexes the tally below.
        bool whole = get64(p + 32) == checksum(p, 32) && slot < SHARE_SLOTS &&
                     share_slot_in_use(head.slots[slot]) && memcmp(p + 16, head.slots[slot].id, 16) == 0 &&
                     seq < seen[slot].size();
        if (!whole) {
            ++f.overwritten;
            continue;
        }
        // The first sight of an update passes and each further copy counts, so three copies give
        // 2.
        if (seen[slot][seq]++ > 0) ++f.overwritten;  // the same update twice
    }
    for (int i = 0; i < SHARE_SLOTS; ++i) {
        if (!finished(head.slots[i])) continue;
        for (int count : seen[i])
            if (count == 0) ++f.overwritten;  // an update whose record is not there
    }
    return f;
}

std::string share_report(const std::string& dir, const ShareFindings& f, uint64_t mismatches_seen, bool* safe) {
    std::string where = dir.empty() ? "." : dir;
    std::string out = "share-check of " + where + ": " + std::to_string(f.runs) + (f.runs == 1 ? " run, " : " runs, ") +
                      std::to_string(f.planned) + " updates; counted " + std::to_string(f.counter) + ", records " +
                      std::to_string(f.records) + "\n";
    if (mismatches_seen > 0)
        out += "this run found the file's length and its counter apart " + std::to_string(mismatches_seen) +
               " times under the lock\n";
    if (f.gone > 0)
        out += std::to_string(f.gone) + (f.gone == 1 ? " run" : " runs") + " stopped before finishing (or its marks were lost)\n";
    *safe = f.runs >= 2 && f.gone == 0 && f.lost == 0 && f.overwritten == 0 && mismatches_seen == 0;
    if (*safe)
        return out + where + " is safe for Quib: no update was lost or overwritten\n";
    if (f.runs < 2 && f.gone == 0 && f.lost == 0 && f.overwritten == 0 && mismatches_seen == 0)
        return out + where +
               " is not safe for Quib as far as this check can tell: no other run took part (start share-check on "
               "every machine at the same time)\n";
    // Both numbers can be 0 here, when only a stopped run or a mismatch spoiled the result; the
    // lines added above then tell the cause.
    return out + where + " is not safe for Quib: " + std::to_string(f.lost) + " updates lost, " +
           std::to_string(f.overwritten) + " records lost or overwritten\n";
}
