// Locked reading of the data files.
#include "admin/files.h"

#include <cerrno>
#include <cstring>

#include "admin/host.h"
#include "app/intent.h"
#include "kit/tessaline.h"
#include "kit/platform/host.h"

const AdminHostOps* admin_host = &admin_host_posix_ops;

// The production table again.
void admin_host_reset() {
    admin_host = &admin_host_posix_ops;
}

// dir/name, or name alone for the current directory.
std::string admin_path(const std::string& dir, const char* name) {
    if (dir.empty() || dir == ".") return name;
    if (dir.back() == '/') return dir + name;
    return dir + "/" + name;
}

std::string admin_full_path(const std::string& path) {
    if (!path.empty() && path[0] == '/') return path;
    char cwd[HOST_PATH_SIZE];
    if (!host.dir->getcwd(cwd, sizeof cwd)) return path.empty() ? "." : path;
    std::string rest = path;
    while (rest.compare(0, 2, "./") == 0) rest.erase(0, 2);
    if (rest.empty() || rest == ".") return cwd;
    return std::string(cwd) + (cwd[1] != '\0' ? "/" : "") + rest;
}

// Takes the lock, queued behind a node that holds it, for at most 20 seconds.
AdminLockResult admin_lock(const std::string& path, AdminFile* file) {
    file->path = path;
    file->handle = -1;
    file->missing = false;
    uint64_t start = admin_host->now_ms();
    int handle = host.filelock->open_locked(path.c_str(), false);
    for (;;) {
        if (handle >= 0) {
            file->handle = handle;
            return ADMIN_LOCKED;
        }
        if (handle == FILE_LOCK_FAILED) {
            file->error = errno;
            if (admin_host->exists(path.c_str())) return ADMIN_NO_ACCESS;
            file->missing = true;
            return ADMIN_LOCKED;
        }
        uint64_t waited = admin_host->now_ms() - start;
        if (waited >= ADMIN_LOCK_WAIT_MS) return ADMIN_HELD;
        handle = admin_host->wait_lock(path.c_str(), static_cast<uint32_t>(ADMIN_LOCK_WAIT_MS - waited));
    }
}

// The whole file through the locked handle.
bool admin_read(const AdminFile* file, std::vector<uint8_t>* bytes, std::string* error) {
    bytes->clear();
    if (file->handle < 0) return true;
    int64_t size = host.filelock->size(file->handle);
    if (size > ADMIN_READ_MAX) {
        *error = file->path + " is " + std::to_string(size) + " bytes, far more than the door ever writes (at most " +
                 std::to_string(ADMIN_READ_MAX) + " are read): it is damaged and is left as it is";
        return false;
    }
    *error = "cannot read " + file->path;
    if (size < 0) return false;
    bytes->resize(static_cast<size_t>(size));
    if (size == 0) return true;
    long n = host.filelock->read_at(file->handle, 0, bytes->data(), bytes->size());
    if (n < 0) return false;
    bytes->resize(static_cast<size_t>(n));
    return true;
}

// Closes the handle, releasing the lock.
void admin_unlock(AdminFile* file) {
    if (file->handle >= 0) host.filelock->close(file->handle);
    file->handle = -1;
}

// The system's words for a lost mount, and what to do.
std::string admin_mount_lost(int error) {
    if (error != ENOTCONN) return "";
    return std::string(strerror(error)) +
           ": the share's mount has lost its server (a GlusterFS mount does so for good once the server has not "
           "answered for longer than its ping timeout); unmount it and mount it again";
}

std::string admin_reason(int error) {
    if (error == ELOOP) return "it is a symbolic link, which is never followed";
    if (error == ENOTCONN) return admin_mount_lost(error);
    return error != 0 ? strerror(error) : "unknown reason";
}

// Words for a failed lock.
std::string admin_lock_message(AdminLockResult result, const std::string& path, int error) {
    if (result == ADMIN_HELD)
        return path + " has been held by a node for more than 20 seconds; nothing was changed, try again";
    return "cannot open " + path + " for reading and writing: " + admin_reason(error);
}

// Lets the new files go.
AdminHeld::~AdminHeld() {
    for (int handle : handles) host.filelock->close(handle);
}

// The last component of a path.
static std::string base_name(const std::string& path) {
    size_t slash = path.rfind('/');
    return slash == std::string::npos ? path : path.substr(slash + 1);
}

// The change file naming every prepared file, written, synced and renamed
// into place.
static bool write_intent(const AdminIntent& intent, const std::vector<AdminWrite>& writes,
                         const std::vector<std::string>& temps, std::string* error) {
    Intent record;
    record.what = intent.what;
    for (size_t i = 0; i < writes.size(); ++i) {
        const std::vector<uint8_t>& bytes = *writes[i].bytes;
        record.files.push_back(IntentFile{base_name(*writes[i].path), base_name(temps[i]), bytes.size(),
                                          intent_hash(INTENT_HASH_START, bytes.data(), bytes.size())});
    }
    std::string text = intent_encode(record);
    std::string path = admin_path(intent.dir, INTENT_FILE), temp;
    // The change file is the data files' owner's, as they are, whoever
    // writes it (root included): the next run acts only on files of theirs.
    const std::string like = *writes.front().path;
    if (!admin_host->prepare(path.c_str(), like.c_str(), reinterpret_cast<const uint8_t*>(text.data()), text.size(),
                             &temp, error))
        return false;
    if (admin_host->commit(temp, path.c_str(), error)) return true;
    admin_host->discard(temp);
    return false;
}

// Prepares every file, records the change, then commits them in order.
bool admin_replace(const std::vector<AdminWrite>& writes, std::string* error, AdminReplaced* replaced,
                   AdminHeld* held, const AdminIntent* intent) {
    AdminReplaced local;
    if (!replaced) replaced = &local;
    *replaced = AdminReplaced{};
    std::vector<std::string> temps;
    auto discard_from = [&](size_t first) {
        for (size_t j = first; j < temps.size(); ++j) admin_host->discard(temps[j]);
    };
    for (const AdminWrite& w : writes) {
        std::string temp;
        bool ready = admin_host->prepare(w.path->c_str(), nullptr, w.bytes->data(), w.bytes->size(), &temp, error);
        if (ready && held) {
            // Nobody knows the new name yet: the lock is free.
            int handle = host.filelock->open_locked(temp.c_str(), false);
            if (handle >= 0) held->handles.push_back(handle);
            else *error = "cannot lock the new version of " + *w.path;
            ready = handle >= 0;
            if (!ready) admin_host->discard(temp);
        }
        if (!ready) {
            discard_from(0);
            return false;
        }
        temps.push_back(temp);
    }
    if (intent && !write_intent(*intent, writes, temps, error)) {
        discard_from(0);
        return false;
    }
    for (size_t i = 0; i < writes.size(); ++i) {
        if (admin_host->commit(temps[i], writes[i].path->c_str(), error)) {
            replaced->committed = i + 1;
            continue;
        }
        if (intent && (i > 0 || !intent->withdraw_on_failure)) {
            // The change file now decides: its new versions stay for it.
            replaced->waiting.assign(temps.begin() + static_cast<long>(i), temps.end());
            return false;
        }
        // Nothing renamed in yet: the change file goes first, so that no
        // state between the two removals has one naming a lost file.
        if (intent) admin_host->discard(admin_path(intent->dir, INTENT_FILE));
        discard_from(i);
        return false;
    }
    if (intent && !admin_host->discard(admin_path(intent->dir, INTENT_FILE))) {
        const int code = errno;
        replaced->intent_left = admin_path(intent->dir, INTENT_FILE) + " cannot be removed (" + admin_reason(code) +
                                "): the next run of the door or of quib-admin that can remove it does so, and until then the data "
                                "files are not used; remove it by hand";
    }
    return true;
}

// Whole records of QUIB.QST.
int admin_question_count(const AdminData& data) {
    return static_cast<int>(data.questions.size() / QUESTION_RECORD_SIZE);
}

// Whole records of QUIB.USR.
int admin_voter_count(const AdminData& data) {
    return static_cast<int>(data.voters.size() / VOTER_RECORD_SIZE);
}

// Decodes one question record.
QuestionRecord admin_question(const AdminData& data, int index) {
    QuestionRecord record;
    record_question_decode(data.questions.data() + static_cast<size_t>(index) * QUESTION_RECORD_SIZE, &record);
    return record;
}

// Encodes one question record in place.
void admin_put_question(AdminData* data, int index, const QuestionRecord& record) {
    record_question_encode(&record, data->questions.data() + static_cast<size_t>(index) * QUESTION_RECORD_SIZE);
}
