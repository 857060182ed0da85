// Locked reading of the data files.
#include "admin/files.h"

#include "admin/host.h"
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

// Words for a failed lock.
std::string admin_lock_message(AdminLockResult result, const std::string& path) {
    if (result == ADMIN_HELD)
        return path + " has been held by a node for more than 20 seconds; nothing was changed, try again";
    return "cannot open " + path +
           " for reading and writing: no permission, or it is not a regular file (a symbolic link is never followed)";
}

// Lets the new files go.
AdminHeld::~AdminHeld() {
    for (int handle : handles) host.filelock->close(handle);
}

// Prepares every file, then commits them in order.
bool admin_replace(const std::vector<AdminWrite>& writes, std::string* error, size_t* committed, AdminHeld* held) {
    if (committed) *committed = 0;
    std::vector<std::string> temps;
    for (const AdminWrite& w : writes) {
        std::string temp;
        bool ready = admin_host->prepare(w.path->c_str(), w.bytes->data(), w.bytes->size(), &temp, error);
        if (ready && held) {
            // Nobody knows the new name yet: the lock is free.
            int handle = host.filelock->open_locked(temp.c_str(), false);
            if (handle >= 0) held->handles.push_back(handle);
            else *error = "cannot lock the new version of " + *w.path;
            ready = handle >= 0;
            if (!ready) admin_host->discard(temp);
        }
        if (!ready) {
            for (const std::string& t : temps) admin_host->discard(t);
            return false;
        }
        temps.push_back(temp);
    }
    for (size_t i = 0; i < writes.size(); ++i) {
        if (!admin_host->commit(temps[i], writes[i].path->c_str(), error)) {
            for (size_t j = i + 1; j < temps.size(); ++j) admin_host->discard(temps[j]);
            return false;
        }
        if (committed) *committed = i + 1;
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
