// share-check: runs on several machines update one scratch file under the
// door's lock at the same time, then tell whether any update was lost (the
// file's bytes, the findings and the verdict are share_file.cpp's).
#include "admin/share_check.h"

#include <cerrno>
#include <cstring>
#include <random>

#include "admin/cli.h"
#include "admin/files.h"
#include "admin/host.h"
#include "kit/platform/host.h"
#include "kit/tessaline.h"

namespace {

constexpr uint32_t POLL_MS = 200;           // between two looks at the others
constexpr uint64_t QUIET_MS = 2000;         // no new run for this long: begin
constexpr uint64_t GATHER_MOST_MS = 20000;  // ... or at most this long after joining
constexpr uint64_t LIVE_LOOK_MS = 3000;     // a slot whose heartbeat stands this long at joining is a dead run's
constexpr uint64_t GIVE_UP_MS = 30000;      // a run that shows no progress this long is given up

// One run: its identity, slot and what it saw.
struct ShareRun {
    std::string path;
    uint8_t id[16];
    char host[24];
    int slot = -1;
    uint32_t planned = 0;
    uint32_t heartbeat = 0;
    uint64_t mismatches = 0;
    std::string error;
};

// The scratch file held under the lock, its header read.
struct Held {
    int fd = -1;
    int64_t size = 0;
    std::vector<uint8_t> head;  // the first SHARE_HEAD_BYTES bytes (fewer when the file is shorter)
    ~Held() {
        if (fd >= 0) host.filelock->close(fd);
    }
};

// Takes the scratch file (created when missing) and reads its header.
bool hold(ShareRun* run, Held* held) {
    errno = 0;
    held->fd = host.filelock->open_locked_wait(run->path.c_str(), true, ADMIN_LOCK_WAIT_MS);
    if (held->fd < 0) {
        int error = errno;
        const std::string lost = admin_mount_lost(error);
        run->error = held->fd == FILE_LOCK_BUSY
                         ? run->path + " has been held for more than 20 seconds"
                         : "cannot open " + run->path + " under the door's lock: " +
                               (!lost.empty() ? lost : error != 0 ? strerror(error) : "no lock to be had on this file system");
        return false;
    }
    held->size = host.filelock->size(held->fd);
    size_t want = held->size < static_cast<int64_t>(SHARE_HEAD_BYTES) ? static_cast<size_t>(held->size < 0 ? 0 : held->size)
                                                                      : SHARE_HEAD_BYTES;
    held->head.assign(want, 0);
    if (want > 0 && host.filelock->read_at(held->fd, 0, held->head.data(), want) != static_cast<long>(want)) {
        run->error = "cannot read " + run->path;
        return false;
    }
    return true;
}

// Writes record `index` (64 bytes) of the held file.
bool put_record(ShareRun* run, Held* held, uint64_t index, const uint8_t* bytes) {
    if (host.filelock->write_at(held->fd, index * SHARE_RECORD, bytes, SHARE_RECORD) == static_cast<long>(SHARE_RECORD))
        return true;
    run->error = "cannot write " + run->path;
    return false;
}

// Writes the header's counter record and slot `slot`'s record.
bool put_head(ShareRun* run, Held* held, const ShareHead& head, int slot) {
    std::vector<uint8_t> bytes;
    share_encode_head(head, &bytes);
    if (!put_record(run, held, 0, bytes.data())) return false;
    return slot < 0 || put_record(run, held, 1 + static_cast<uint64_t>(slot), bytes.data() + (1 + slot) * SHARE_RECORD);
}

// A new session: the header alone, every slot free.
bool begin_session(ShareRun* run, Held* held, ShareHead* head) {
    *head = ShareHead{};
    std::vector<uint8_t> bytes;
    share_encode_head(*head, &bytes);
    if (!host.filelock->truncate(held->fd, 0)) {
        run->error = "cannot empty " + run->path;
        return false;
    }
    if (host.filelock->write_at(held->fd, 0, bytes.data(), bytes.size()) != static_cast<long>(bytes.size())) {
        run->error = "cannot write " + run->path;
        return false;
    }
    held->size = static_cast<int64_t>(bytes.size());
    return true;
}

// Takes a free slot for the run.
bool take_slot(ShareRun* run, Held* held, ShareHead* head) {
    run->slot = -1;
    for (int i = 0; i < SHARE_SLOTS && run->slot < 0; ++i)
        if (!share_slot_in_use(head->slots[i])) run->slot = i;
    if (run->slot < 0) {
        run->error = "more than " + std::to_string(SHARE_SLOTS) + " runs at once";
        return false;
    }
    ShareSlot& s = head->slots[run->slot];
    s = ShareSlot{};
    memcpy(s.id, run->id, 16);
    memcpy(s.host, run->host, sizeof s.host);
    s.state = SLOT_JOINED;
    s.planned = run->planned;
    return put_head(run, held, *head, run->slot);
}

// The run's own slot in `head`, or null (taken from it, or lost).
ShareSlot* own_slot(ShareRun* run, ShareHead* head) {
    if (run->slot < 0) return nullptr;
    ShareSlot& s = head->slots[run->slot];
    return memcmp(s.id, run->id, 16) == 0 ? &s : nullptr;
}

// Sum of every slot's heartbeat and count, and the counter: moves while any run lives.
uint64_t signs_of_life(const ShareHead& head) {
    uint64_t sum = head.counter;
    for (const ShareSlot& s : head.slots)
        if (share_slot_in_use(s)) sum += s.heartbeat + s.done + s.state;
    return sum;
}

// Joins the session in the file, or begins one: a file that is no scratch
// file, a session every run of which has reported, or one that shows no
// sign of life for a while (its runs were killed) is begun afresh.
bool join(ShareRun* run) {
    uint64_t start = admin_host->now_ms();
    bool looked = false;
    uint64_t first_life = 0;
    for (;;) {
        {
            Held held;
            if (!hold(run, &held)) return false;
            ShareHead head{};
            bool running = false;
            if (share_decode_head(held.head, &head))
                for (const ShareSlot& s : head.slots)
                    if (s.state == SLOT_JOINED || s.state == SLOT_DONE) running = true;
            uint64_t life = signs_of_life(head);
            bool alive = running && looked && life != first_life;
            if (alive) return take_slot(run, &held, &head);
            if (!running || admin_host->now_ms() - start >= LIVE_LOOK_MS)
                return begin_session(run, &held, &head) && take_slot(run, &held, &head);
            if (!looked) first_life = life;
            looked = true;
        }
        admin_host->pause_ms(POLL_MS);  // not told yet whether its runs live: look again
    }
}

// One look at the file while waiting: the run's heartbeat moves, and its
// slot is taken again should it have been lost. The header as found.
bool look(ShareRun* run, ShareHead* head, uint32_t state) {
    Held held;
    if (!hold(run, &held)) return false;
    if (!share_decode_head(held.head, head)) {
        if (!begin_session(run, &held, head)) return false;  // the file was replaced or lost
        return take_slot(run, &held, head);
    }
    ShareSlot* mine = own_slot(run, head);
    if (!mine) {
        ++run->mismatches;  // our registration was lost
        return take_slot(run, &held, head);
    }
    mine->heartbeat = ++run->heartbeat;
    mine->state = state;
    return put_head(run, &held, *head, run->slot);
}

// Waits until no new run has joined for a while (every run then begins
// its updates at about the same time).
bool gather(ShareRun* run) {
    uint64_t start = admin_host->now_ms(), changed = start;
    std::string members;
    for (;;) {
        ShareHead head{};
        if (!look(run, &head, SLOT_JOINED)) return false;
        std::string now_members;
        for (const ShareSlot& s : head.slots)
            if (share_slot_in_use(s)) now_members.append(reinterpret_cast<const char*>(s.id), 16);
        uint64_t now = admin_host->now_ms();
        if (now_members != members) {
            members = now_members;
            changed = now;
        }
        if (now - changed >= QUIET_MS || now - start >= GATHER_MOST_MS) return true;
        admin_host->pause_ms(POLL_MS);
    }
}

// The updates: each one lock hold in which the counter and the run's count
// go up by one and a record is appended at the end of the whole records.
bool update(ShareRun* run) {
    for (uint32_t seq = 0; seq < run->planned; ++seq) {
        Held held;
        if (!hold(run, &held)) return false;
        ShareHead head{};
        if (!share_decode_head(held.head, &head)) {
            ++run->mismatches;
            if (!begin_session(run, &held, &head) || !take_slot(run, &held, &head)) return false;
        }
        ShareSlot* mine = own_slot(run, &head);
        if (!mine) {
            ++run->mismatches;
            if (!take_slot(run, &held, &head)) return false;
            mine = own_slot(run, &head);
        }
        uint64_t end = held.size < 0 ? 0 : static_cast<uint64_t>(held.size) / SHARE_RECORD;
        if (static_cast<uint64_t>(held.size) != SHARE_HEAD_BYTES + head.counter * SHARE_RECORD) ++run->mismatches;
        std::vector<uint8_t> record = share_record(run->slot, seq, head.counter, run->id);
        ++head.counter;
        ++mine->done;
        mine->heartbeat = ++run->heartbeat;
        if (!put_head(run, &held, head, run->slot)) return false;
        if (!put_record(run, &held, end < 1 + SHARE_SLOTS ? 1 + SHARE_SLOTS : end, record.data())) return false;
    }
    return true;
}

// Waits until every other run has finished or stood still too long (it is
// then marked gone).
bool await(ShareRun* run) {
    struct Seen {
        bool known = false;
        uint64_t life = 0;
        uint64_t since = 0;
    } seen[SHARE_SLOTS];
    for (;;) {
        ShareHead head{};
        if (!look(run, &head, SLOT_DONE)) return false;
        uint64_t now = admin_host->now_ms();
        bool waiting = false, marked = false;
        for (int i = 0; i < SHARE_SLOTS; ++i) {
            ShareSlot& s = head.slots[i];
            if (i == run->slot || s.state != SLOT_JOINED) continue;
            uint64_t life = static_cast<uint64_t>(s.heartbeat) + s.done;
            if (!seen[i].known || life != seen[i].life) seen[i] = Seen{true, life, now};
            if (now - seen[i].since >= GIVE_UP_MS) {
                s.state = SLOT_GONE;
                marked = true;
            } else {
                waiting = true;
            }
        }
        if (marked) {
            Held held;
            if (!hold(run, &held)) return false;
            ShareHead fresh{};
            if (share_decode_head(held.head, &fresh)) {
                for (int i = 0; i < SHARE_SLOTS; ++i)
                    if (head.slots[i].state == SLOT_GONE && fresh.slots[i].state == SLOT_JOINED &&
                        memcmp(fresh.slots[i].id, head.slots[i].id, 16) == 0) {
                        fresh.slots[i].state = SLOT_GONE;
                        if (!put_head(run, &held, fresh, i)) return false;
                    }
            }
        }
        if (!waiting) return true;
        admin_host->pause_ms(POLL_MS);
    }
}

// Reads the whole file, marks the run reported, removes the file when it is
// the last; what the file held.
bool examine(ShareRun* run, ShareFindings* findings) {
    Held held;
    if (!hold(run, &held)) return false;
    std::vector<uint8_t> bytes(static_cast<size_t>(held.size < 0 ? 0 : held.size));
    if (!bytes.empty() && host.filelock->read_at(held.fd, 0, bytes.data(), bytes.size()) != static_cast<long>(bytes.size())) {
        run->error = "cannot read " + run->path;
        return false;
    }
    *findings = share_examine(bytes);
    ShareHead head{};
    if (!share_decode_head(bytes, &head)) return true;
    if (ShareSlot* mine = own_slot(run, &head)) {
        mine->state = SLOT_REPORTED;
        if (!put_head(run, &held, head, run->slot)) return false;
    }
    bool last = true;
    for (const ShareSlot& s : head.slots)
        if (s.state == SLOT_JOINED || s.state == SLOT_DONE) last = false;
    if (last) admin_host->remove(run->path.c_str());
    return true;
}

}  // namespace

// Joins, waits for the others, updates, waits for the others again, and reports.
int admin_share_check(const AdminCommand& command, std::string* out, std::string* err) {
    ShareRun run;
    run.path = admin_path(command.dir, SHARE_CHECK_FILE);
    run.planned = static_cast<uint32_t>(command.updates > 0 ? command.updates : SHARE_CHECK_DEFAULT_UPDATES);
    std::random_device random;
    for (uint8_t& b : run.id) b = static_cast<uint8_t>(random());
    memset(run.host, 0, sizeof run.host);
    std::string who = admin_host->identity();
    memcpy(run.host, who.data(), who.size() < sizeof run.host - 1 ? who.size() : sizeof run.host - 1);
    ShareFindings findings;
    if (!join(&run) || !gather(&run) || !update(&run) || !await(&run) || !examine(&run, &findings)) {
        *err += "quib-admin: share-check: " + run.error + "\n";
        return ADMIN_EXIT_USAGE;
    }
    bool safe = false;
    *out += share_report(admin_full_path(command.dir), findings, run.mismatches, &safe);
    return safe ? ADMIN_EXIT_OK : ADMIN_EXIT_PROBLEMS;
}
