// The change file's and the vote journal's system calls on a share: each
// one made through door_file_call, in the kit's file process, so that a
// share that stops answering holds that process and never the door. The
// production tables do the work there; here their arguments and answers
// are packed into plain records.
#include "app/remote_fs.h"

#include <cerrno>
#include <cstring>
#include <thread>

#include "app/intent.h"
#include "app/journal.h"
#include <tessaline/tessaline.h>

namespace {

// Counts the NUL, so the longest path that fits has 4095 characters.
constexpr size_t PATH_SIZE = 4096;
constexpr size_t LIST_SIZE = 256 * 1024;  // the names of a directory, NUL after each

// The arguments of one call.
struct Args {
    char path[PATH_SIZE];
    char to[PATH_SIZE];
    // The journal handle in most calls; remote_may_act_on carries the owner's user number here
    // instead. Each pair of remote_ and do_ functions must agree on which field holds what.
    int64_t handle;
    // A position in the journal for reads, but the owner's user number for remote_open.
    uint64_t offset;
    // A byte limit for reads, but in do_journal_handle the number that picks the operation.
    uint64_t size;
    bool flag;
};

// The answer of one call, and the bytes it reads.
template <size_t N>
struct Answer {
    int64_t result;
    int32_t error;
    bool flag;
    // Bytes used in `bytes` for do_read and do_list, the file's size for do_digest, and the user
    // number for do_owner_of.
    uint64_t size;
    uint64_t hash;
    char bytes[N];
};

// Refuses a path that does not fit instead of cutting it, since a cut path could name another
// file. The NUL is copied along with the text.
bool pack_path(char* into, const char* path) {
    size_t n = strlen(path);
    if (n >= PATH_SIZE) return false;
    memcpy(into, path, n + 1);
    return true;
}

// When either path is too long, a.path is blanked, so a rename is not attempted from a good source
// towards a target that did not fit.
Args path_args(const char* path, const char* to = "") {
    Args a{};
    if (!pack_path(a.path, path) || !pack_path(a.to, to)) a.path[0] = '\0';
    return a;
}

// ---- the calls, made in the kit's file process ----

int do_kind(const void* in, size_t, void* out, size_t) {
    // The finding travels in the answer record. The return value of 0 only says that the call was
    // made, which ask tells apart from a negative one.
    static_cast<Answer<1>*>(out)->result = intent_fs_posix_ops.kind(static_cast<const Args*>(in)->path);
    return 0;
}

int do_may_act_on(const void* in, size_t, void* out, size_t) {
    const Args* a = static_cast<const Args*>(in);
    auto* r = static_cast<Answer<sizeof(DoorFoundFile)>*>(out);
    DoorFoundFile found{};
    r->result = intent_fs_posix_ops.may_act_on(a->path, static_cast<uint32_t>(a->handle), &found);
    // The struct crosses between the processes as raw bytes, and remote_may_act_on copies it back
    // the same way, so DoorFoundFile must stay plain data without pointers.
    memcpy(r->bytes, &found, sizeof found);
    return 0;
}

int do_owner_of(const void* in, size_t, void* out, size_t) {
    auto* r = static_cast<Answer<1>*>(out);
    uint32_t uid = 0;
    r->flag = intent_fs_posix_ops.owner_of(static_cast<const Args*>(in)->path, &uid);
    r->size = uid;
    return 0;
}

int do_read(const void* in, size_t, void* out, size_t) {
    const Args* a = static_cast<const Args*>(in);
    auto* r = static_cast<Answer<INTENT_MAX_BYTES + 1>*>(out);
    std::string bytes;
    r->flag = intent_fs_posix_ops.read(a->path, a->size < INTENT_MAX_BYTES ? a->size : INTENT_MAX_BYTES, &bytes);
    // Bounds the copy below: `bytes` has room for INTENT_MAX_BYTES + 1, and a longer string is not
    // copied at all.
    r->size = bytes.size() <= INTENT_MAX_BYTES + 1 ? bytes.size() : 0;
    memcpy(r->bytes, bytes.data(), r->size);
    return 0;
}

int do_digest(const void* in, size_t, void* out, size_t) {
    auto* r = static_cast<Answer<1>*>(out);
    r->flag = intent_fs_posix_ops.digest(static_cast<const Args*>(in)->path, &r->size, &r->hash);
    return 0;
}

int do_rename(const void* in, size_t, void* out, size_t) {
    const Args* a = static_cast<const Args*>(in);
    auto* r = static_cast<Answer<1>*>(out);
    r->flag = intent_fs_posix_ops.rename(a->path, a->to);
    // errno belongs to the process that made the call, so it has to travel in the answer;
    // remote_rename sets it again on the door's side. It is taken at once, before another call can
    // change it.
    r->error = errno;
    return 0;
}

int do_remove(const void* in, size_t, void* out, size_t) {
    auto* r = static_cast<Answer<1>*>(out);
    r->flag = intent_fs_posix_ops.remove(static_cast<const Args*>(in)->path);
    r->error = errno;
    return 0;
}

// Nothing is reported back, so the answer is left unnamed and stays as ask cleared it.
int do_sync_dir(const void* in, size_t, void*, size_t) {
    intent_fs_posix_ops.sync_dir(static_cast<const Args*>(in)->path);
    return 0;
}

int do_list(const void* in, size_t, void* out, size_t) {
    auto* r = static_cast<Answer<LIST_SIZE>*>(out);
    std::vector<std::string> names;
    r->flag = intent_fs_posix_ops.list(static_cast<const Args*>(in)->path, &names);
    r->size = 0;
    for (const std::string& name : names) {
        // A name goes in whole with its NUL or not at all, so remote_list never unpacks half a
        // name. Packing ends at the first name that does not fit.
        if (r->size + name.size() + 1 > LIST_SIZE) break;
        memcpy(r->bytes + r->size, name.c_str(), name.size() + 1);
        r->size += name.size() + 1;
    }
    return 0;
}

int do_open(const void* in, size_t, void* out, size_t) {
    const Args* a = static_cast<const Args*>(in);
    auto* r = static_cast<Answer<1>*>(out);
    // The owner comes in `offset`, and whether the file was made by this call goes back in `flag`.
    // The handle in `result` is a number of this file process.
    r->result = journal_fs_posix_ops.open(a->path, a->flag, static_cast<uint32_t>(a->offset), &r->flag);
    r->error = errno;
    return 0;
}

int do_journal_read(const void* in, size_t, void* out, size_t) {
    const Args* a = static_cast<const Args*>(in);
    auto* r = static_cast<Answer<JOURNAL_FILE_SIZE>*>(out);
    // Held to the size of the answer's buffer, whatever the caller asked for.
    size_t size = a->size < JOURNAL_FILE_SIZE ? a->size : JOURNAL_FILE_SIZE;
    r->result = journal_fs_posix_ops.read(static_cast<int>(a->handle), a->offset, r->bytes, size);
    return 0;
}

// A journal write: the arguments, then the bytes.
struct WriteArgs {
    int64_t handle;
    uint64_t offset;
    uint64_t size;
    bool unsent;  // write_unsent
    // The full array is sent with every write, however few bytes it has; `size` says how many of
    // them count.
    uint8_t bytes[JOURNAL_FILE_SIZE];
};

int do_journal_write(const void* in, size_t, void* out, size_t) {
    const WriteArgs* a = static_cast<const WriteArgs*>(in);
    auto write = a->unsent ? journal_fs_posix_ops.write_unsent : journal_fs_posix_ops.write;
    static_cast<Answer<1>*>(out)->flag = write(static_cast<int>(a->handle), a->offset, a->bytes, a->size);
    return 0;
}

// A read of the journal and a look at another path (the change file),
// made side by side, each in a thread: begun beside the door's lock request
// for the voter file (door_file_call_begin), so that neither costs a round
// trip of its own.
struct LookArgs {
    int64_t handle;  // -1: nothing read
    uint64_t offset;
    uint64_t size;
    char also[PATH_SIZE];
};

// The look at the path runs in a second thread while this one reads the journal, so the wait is
// about that of the slower call and not of both together.
int do_journal_look(const void* in, size_t, void* out, size_t) {
    const LookArgs* a = static_cast<const LookArgs*>(in);
    auto* r = static_cast<Answer<JOURNAL_FILE_SIZE>*>(out);
    IntentPathKind kind = INTENT_PATH_OTHER;
    std::thread look([&] { kind = intent_fs_posix_ops.kind(a->also); });
    // Stays -1 when no handle was given, which tells remote_journal_read_end's caller that nothing
    // was read while `flag` still answers for the path.
    r->result = -1;
    if (a->handle >= 0) {
        size_t size = a->size < JOURNAL_FILE_SIZE ? a->size : JOURNAL_FILE_SIZE;
        r->result = journal_fs_posix_ops.read(static_cast<int>(a->handle), a->offset, r->bytes, size);
    }
    // `kind` is written by the thread without a lock, so it may be read only after the join. The
    // thread also refers to locals of this function and must have ended before it returns.
    look.join();
    // Only a path found to be absent gives false; one of kind INTENT_PATH_OTHER counts as there.
    r->flag = kind != INTENT_PATH_NONE;
    return 0;
}

// sync, named, keep_open and close of a journal handle, by `size`.
int do_journal_handle(const void* in, size_t, void* out, size_t) {
    const Args* a = static_cast<const Args*>(in);
    auto* r = static_cast<Answer<1>*>(out);
    int h = static_cast<int>(a->handle);
    switch (a->size) {
    case 0: r->flag = journal_fs_posix_ops.sync(h); break;
    case 1: r->flag = journal_fs_posix_ops.named(h); break;
    case 2: r->flag = journal_fs_posix_ops.keep_open(h); break;
    // close has no result, so `flag` stays false as cleared by ask, and remote_journal_close
    // ignores it.
    default: journal_fs_posix_ops.close(h); break;
    }
    return 0;
}

// ---- the tables ----

template <size_t N>
bool ask(int (*call)(const void*, size_t, void*, size_t), const Args& a, Answer<N>* r) {
    // Cleared first, so that whatever a do_ function does not set reads as zero or false. Answer
    // must stay plain data for this.
    memset(r, 0, sizeof *r);
    return door_file_call(call, &a, sizeof a, r, sizeof *r) >= 0;
}

IntentPathKind remote_kind(const char* path) {
    Answer<1> r;
    // A call that could not be made answers INTENT_PATH_OTHER and not INTENT_PATH_NONE: silence
    // from the share must not pass for a path that does not exist.
    if (!ask(do_kind, path_args(path), &r)) return INTENT_PATH_OTHER;
    return static_cast<IntentPathKind>(r.result);
}

int remote_may_act_on(const char* path, uint32_t owner, DoorFoundFile* found) {
    Args a = path_args(path);
    a.handle = owner;
    Answer<sizeof(DoorFoundFile)> r;
    if (!ask(do_may_act_on, a, &r)) {
        // The caller's struct is cleared on failure, so it holds no details of an earlier file
        // beside the DOOR_FILE_MISSING result.
        if (found) *found = DoorFoundFile{};
        return DOOR_FILE_MISSING;
    }
    if (found) memcpy(found, r.bytes, sizeof *found);
    return static_cast<int>(r.result);
}

bool remote_owner_of(const char* path, uint32_t* uid) {
    Answer<1> r;
    if (!ask(do_owner_of, path_args(path), &r) || !r.flag) return false;
    *uid = static_cast<uint32_t>(r.size);
    return true;
}

bool remote_read(const char* path, size_t max, std::string* bytes) {
    Args a = path_args(path);
    a.size = max;
    auto* r = new Answer<INTENT_MAX_BYTES + 1>;
    bool ok = ask(do_read, a, r) && r->flag;
    // Assigned by length, so NUL bytes within the file are kept.
    if (ok) bytes->assign(r->bytes, r->size);
    delete r;
    return ok;
}

bool remote_digest(const char* path, uint64_t* size, uint64_t* hash) {
    Answer<1> r;
    if (!ask(do_digest, path_args(path), &r) || !r.flag) return false;
    *size = r.size;
    *hash = r.hash;
    return true;
}

bool remote_rename(const char* from, const char* to) {
    Answer<1> r;
    bool ok = ask(do_rename, path_args(from, to), &r) && r.flag;
    // Set after door_file_call has returned, so that nothing the call does in this process can
    // overwrite the error brought back.
    errno = r.error;
    return ok;
}

bool remote_remove(const char* path) {
    Answer<1> r;
    bool ok = ask(do_remove, path_args(path), &r) && r.flag;
    errno = r.error;
    return ok;
}

void remote_sync_dir(const char* dir) {
    Answer<1> r;
    ask(do_sync_dir, path_args(dir), &r);
}

bool remote_list(const char* dir, std::vector<std::string>* names) {
    auto* r = new Answer<LIST_SIZE>;
    names->clear();
    bool ok = ask(do_list, path_args(dir), r) && r->flag;
    // Each step passes one name and its NUL. With "a" and "bc" packed, size is 5: `at` goes from 0
    // to 2 and then to 5, where the loop ends. strnlen keeps the search inside the bytes in use.
    for (size_t at = 0; ok && at < r->size;) {
        size_t n = strnlen(r->bytes + at, r->size - at);
        names->emplace_back(r->bytes + at, n);
        at += n + 1;
    }
    delete r;
    return ok;
}

// The handle returned is valid in the file process, not in the door. Reads, writes, syncs and the
// close must therefore go through the functions of this table.
int remote_open(const char* path, bool create, uint32_t owner, bool* created) {
    Args a = path_args(path);
    a.flag = create;
    a.offset = owner;
    Answer<1> r;
    *created = false;
    if (!ask(do_open, a, &r)) return -1;
    *created = r.flag;
    errno = r.error;
    return static_cast<int>(r.result);
}

long remote_journal_read(int handle, uint64_t offset, void* bytes, size_t size) {
    Args a{};
    a.handle = handle;
    a.offset = offset;
    a.size = size;
    Answer<JOURNAL_FILE_SIZE> r;
    if (!ask(do_journal_read, a, &r)) return -1;
    long n = static_cast<long>(r.result);
    // Copies no more than the caller's buffer holds. A result of 0 or below copies nothing and is
    // passed on as it is.
    if (n > 0) memcpy(bytes, r.bytes, static_cast<size_t>(n) < size ? static_cast<size_t>(n) : size);
    return n;
}

bool journal_write_call(int handle, uint64_t offset, const void* bytes, size_t size, bool unsent) {
    // A write too large for the record is refused whole, where a read is merely shortened: a
    // journal entry written in part would not be the one the caller meant.
    if (size > JOURNAL_FILE_SIZE) return false;
    WriteArgs a{};
    a.handle = handle;
    a.offset = offset;
    a.size = size;
    a.unsent = unsent;
    memcpy(a.bytes, bytes, size);
    Answer<1> r{};
    return door_file_call(do_journal_write, &a, sizeof a, &r, sizeof r) >= 0 && r.flag;
}

// Starts do_journal_look and returns without its answer; the number returned is what
// remote_journal_read_end takes to collect it. The answer's size is fixed here, so both functions
// must use the same Answer type. A path too long gives -1 and starts nothing.
int remote_journal_read_begin(int handle, uint64_t offset, size_t size, const char* also) {
    LookArgs a{};
    a.handle = handle;
    a.offset = offset;
    a.size = size;
    if (!pack_path(a.also, also)) return -1;
    return door_file_call_begin(do_journal_look, &a, sizeof a, sizeof(Answer<JOURNAL_FILE_SIZE>));
}

// `count` and `also_there` are written only when this returns true. Even then `count` can be -1,
// for a read that failed or was not asked for, while `also_there` still holds.
bool remote_journal_read_end(int call, void* bytes, size_t size, long* count, bool* also_there) {
    auto* r = new Answer<JOURNAL_FILE_SIZE>;
    memset(r, 0, sizeof *r);
    bool ok = door_file_call_end(call, r, sizeof *r) >= 0;
    if (ok) {
        *count = static_cast<long>(r->result);
        if (*count > 0) memcpy(bytes, r->bytes, static_cast<size_t>(*count) < size ? static_cast<size_t>(*count) : size);
        *also_there = r->flag;
    }
    delete r;
    return ok;
}

bool remote_journal_write(int handle, uint64_t offset, const void* bytes, size_t size) {
    return journal_write_call(handle, offset, bytes, size, false);
}

bool remote_journal_write_unsent(int handle, uint64_t offset, const void* bytes, size_t size) {
    return journal_write_call(handle, offset, bytes, size, true);
}

// `which` must match the switch in do_journal_handle: 0 sync, 1 named, 2 keep_open, and 3 reaches
// its default, close.
bool journal_handle_call(int handle, uint64_t which) {
    Args a{};
    a.handle = handle;
    a.size = which;
    Answer<1> r;
    return ask(do_journal_handle, a, &r) && r.flag;
}

bool remote_journal_sync(int handle) { return journal_handle_call(handle, 0); }
bool remote_journal_named(int handle) { return journal_handle_call(handle, 1); }
bool remote_journal_keep_open(int handle) { return journal_handle_call(handle, 2); }
void remote_journal_close(int handle) { journal_handle_call(handle, 3); }

// This run's user and the full path ask nothing of the share: the
// production calls, made here.
const IntentFsOps intent_fs_remote_ops{remote_kind,   remote_may_act_on,     remote_owner_of,
                                       intent_fs_posix_ops.own_user,          intent_fs_posix_ops.full_path,
                                       remote_read,   remote_digest,         remote_rename,
                                       remote_remove, remote_sync_dir,       remote_list};
// Filled by position, so the entries must keep the order of JournalFsOps's members.
// remote_sync_dir serves both tables.
const JournalFsOps journal_fs_remote_ops{remote_open,         remote_journal_read,      remote_journal_write,
                                         remote_journal_sync, remote_journal_named,     remote_journal_keep_open,
                                         remote_journal_close, remote_sync_dir,         remote_journal_write_unsent,
                                         remote_journal_read_begin, remote_journal_read_end};

}  // namespace

// Both pointers change together. This belongs before the journal is opened: a handle opened
// through the production table is a number of this process and would mean nothing in the file
// process.
void remote_fs_install() {
    intent_fs = &intent_fs_remote_ops;
    journal_fs = &journal_fs_remote_ops;
}
