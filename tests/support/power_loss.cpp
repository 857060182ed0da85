// The disk that can lose its power: the model of what has reached the disk
// (each file's synced bytes, the directory's synced names and the changes
// to them since), the tables that feed it, and the images of a power loss.
#include "tests/support/power_loss.h"

#include <dirent.h>
#include <fcntl.h>
#include <limits.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <fstream>
#include <set>
#include <utility>

#include "app/intent.h"
#include "app/journal.h"
#include "kit/platform/host.h"
#include "kit/tessaline.h"

namespace power_loss {

namespace {

constexpr size_t SECTOR = 512;
constexpr size_t SUBSETS_MAX_OPS = 6;  // beyond, only none, all and each prefix of the changes

using Key = std::pair<dev_t, ino_t>;

// A change to the directory's names not yet made to last.
struct DirOp {
    enum Kind { CREATE, RENAME, REMOVE } kind;
    std::string name, to;
    Key key{};
};

// A file the model has met: its bytes on the disk, and a descriptor kept
// open to read what it holds now (also once it has no name left).
struct File {
    int fd{-1};
    std::string durable;
};

}  // namespace

struct Disk::Model {
    std::string dir;  // the real path of the directory
    Plant plant;
    int dir_syncs{0};
    bool told{false};
    std::map<Key, File> files;
    std::map<std::string, Key> durable_names;  // as of the last directory sync
    std::map<std::string, Key> live_names;     // as the directory is now
    std::vector<DirOp> pending;
    std::vector<Point> points;
};

namespace {

Disk::Model* active = nullptr;

std::string real_path(const std::string& path) {
    char out[PATH_MAX];
    return realpath(path.c_str(), out) != nullptr ? std::string(out) : std::string();
}

std::string read_fd(int fd) {
    std::string bytes;
    char buffer[65536];
    for (off_t at = 0;;) {
        ssize_t n = pread(fd, buffer, sizeof buffer, at);
        if (n <= 0) break;
        bytes.append(buffer, static_cast<size_t>(n));
        at += n;
    }
    return bytes;
}

// The name within the directory of a path, or "" when it is elsewhere.
std::string name_in_dir(const std::string& path) {
    size_t slash = path.rfind('/');
    std::string dir = slash == std::string::npos ? "." : slash == 0 ? "/" : path.substr(0, slash);
    std::string name = slash == std::string::npos ? path : path.substr(slash + 1);
    return real_path(dir) == active->dir ? name : "";
}

bool is_dir(const char* dir) {
    return real_path(dir) == active->dir;
}

// A file met for the first time: its descriptor, and nothing on the disk
// yet unless it was there when the model began.
void meet(const Key& key, const std::string& name) {
    if (active->files.count(key)) return;
    File f;
    f.fd = open((active->dir + "/" + name).c_str(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW);
    active->files[key] = f;
}

// The regular files of the directory now.
std::map<std::string, Key> list_now() {
    std::map<std::string, Key> names;
    DIR* d = opendir(active->dir.c_str());
    if (d == nullptr) return names;
    while (struct dirent* e = readdir(d)) {
        struct stat st {};
        std::string name = e->d_name;
        if (lstat((active->dir + "/" + name).c_str(), &st) == 0 && S_ISREG(st.st_mode))
            names[name] = Key{st.st_dev, st.st_ino};
    }
    closedir(d);
    return names;
}

// Catches up with names made or removed by calls the double does not see
// (open with O_CREAT, mkostemp): recorded as changes not yet made to last.
void observe() {
    std::map<std::string, Key> now = list_now();
    for (const auto& [name, key] : active->live_names)
        if (!now.count(name) || now[name] != key) active->pending.push_back(DirOp{DirOp::REMOVE, name, "", key});
    for (const auto& [name, key] : now) {
        auto was = active->live_names.find(name);
        if (was != active->live_names.end() && was->second == key) continue;
        meet(key, name);
        active->pending.push_back(DirOp{DirOp::CREATE, name, "", key});
    }
    active->live_names = now;
}

// Bytes of one file in an image: synced ones, and what it holds now kept,
// dropped or torn.
enum Variant { DROP, KEEP, TORN_EVEN, TORN_ODD };
const char* const variant_names[] = {"unsynced data dropped", "unsynced data kept", "torn (even sectors kept)",
                                     "torn (odd sectors kept)"};

std::string bytes_of(const File& f, Variant v) {
    std::string now = f.fd >= 0 ? read_fd(f.fd) : std::string();
    const std::string& old = f.durable;
    if (v == DROP) return old;
    if (v == KEEP || now.size() < old.size()) return v == DROP ? old : now;
    std::string out = old;
    bool even = v == TORN_EVEN;
    // Within the old length, every other sector that differs reaches the disk.
    for (size_t at = 0; at < old.size(); at += SECTOR) {
        size_t n = std::min(SECTOR, old.size() - at);
        bool differs = now.compare(at, n, old, at, n) != 0;
        if (differs && ((at / SECTOR) % 2 == 0) == even) out.replace(at, n, now, at, n);
    }
    // An append reaches the disk as a prefix of whole sectors (none, or half of it).
    size_t appended = now.size() - old.size();
    size_t kept = even ? (appended / 2) / SECTOR * SECTOR : 0;
    out.append(now, old.size(), kept);
    return out;
}

// What a power loss at this moment can leave.
void capture(const std::string& label) {
    observe();
    Disk::Model& m = *active;
    size_t n = m.pending.size();
    std::vector<std::vector<bool>> subsets;
    if (n <= SUBSETS_MAX_OPS) {
        for (size_t bits = 0; bits < (size_t{1} << n); ++bits) {
            std::vector<bool> take(n);
            for (size_t i = 0; i < n; ++i) take[i] = (bits >> i) & 1;
            subsets.push_back(take);
        }
    } else {
        for (size_t prefix = 0; prefix <= n; ++prefix) {
            std::vector<bool> take(n, false);
            for (size_t i = 0; i < prefix; ++i) take[i] = true;
            subsets.push_back(take);
        }
    }
    Point point{label, m.told, {}};
    std::set<std::map<std::string, std::string>> seen;
    for (const std::vector<bool>& take : subsets) {
        std::map<std::string, Key> names = m.durable_names;
        std::string which;
        for (size_t i = 0; i < n; ++i) {
            const DirOp& op = m.pending[i];
            if (!take[i]) continue;
            which += (which.empty() ? "" : ", ") +
                     std::string(op.kind == DirOp::CREATE ? "made " : op.kind == DirOp::RENAME ? "renamed " : "removed ") +
                     op.name + (op.kind == DirOp::RENAME ? " to " + op.to : "");
            if (op.kind == DirOp::CREATE) {
                names[op.name] = op.key;
            } else if (op.kind == DirOp::RENAME) {
                auto from = names.find(op.name);
                if (from == names.end() || from->second != op.key) continue;  // its making did not last
                names.erase(from);
                names[op.to] = op.key;
            } else {
                names.erase(op.name);
            }
        }
        for (int v = DROP; v <= TORN_ODD; ++v) {
            Image image;
            image.label = label + "; names: " + (which.empty() ? "as last synced" : which) + "; " + variant_names[v];
            for (const auto& [name, key] : names) image.files[name] = bytes_of(m.files[key], static_cast<Variant>(v));
            if (seen.insert(image.files).second) point.images.push_back(image);
        }
    }
    m.points.push_back(point);
}

std::string name_of_fd(int fd) {
    struct stat st {};
    if (fstat(fd, &st) != 0) return "";
    Key key{st.st_dev, st.st_ino};
    for (const auto& [name, k] : active->live_names)
        if (k == key) return name;
    return "?";
}

// A file's sync: a point just before it, then its bytes last.
void file_synced(int fd) {
    struct stat st {};
    if (fstat(fd, &st) != 0) return;
    observe();
    Key key{st.st_dev, st.st_ino};
    if (!active->files.count(key)) return;  // not of the directory
    std::string name = name_of_fd(fd);
    if (!active->plant.sync_of.empty() && name.find(active->plant.sync_of) != std::string::npos) return;  // left out
    capture("before the sync of " + name);
    active->files[key].durable = read_fd(active->files[key].fd);
}

// A directory sync: a point just before it, then every name change lasts.
void dir_synced(const char* dir) {
    if (!is_dir(dir)) return;
    observe();
    if (++active->dir_syncs == active->plant.dir_sync) return;  // left out
    capture("before directory sync " + std::to_string(active->dir_syncs));
    active->durable_names = active->live_names;
    active->pending.clear();
}

// A rename seen (the names made before it caught up with first): one change.
void renamed(const char* from, const char* to, const Key& key) {
    std::string a = name_in_dir(from), b = name_in_dir(to);
    if (a.empty() || b.empty()) return;
    active->live_names.erase(a);
    active->live_names[b] = key;
    active->pending.push_back(DirOp{DirOp::RENAME, a, b, key});
}

// A removal seen: one change.
void removed(const char* path) {
    std::string name = name_in_dir(path);
    if (name.empty() || !active->live_names.count(name)) return;
    Key key = active->live_names[name];
    active->live_names.erase(name);
    active->pending.push_back(DirOp{DirOp::REMOVE, name, "", key});
}

Key key_of(const char* path) {
    struct stat st {};
    if (lstat(path, &st) != 0) return Key{};
    return Key{st.st_dev, st.st_ino};
}

// The tables of the double.
int io_sync(int fd) {
    if (active) file_synced(fd);
    return file_io_posix_calls.sync(fd);
}
int io_rename(const char* from, const char* to) {
    if (active) observe();
    Key key = key_of(from);
    int r = file_io_posix_calls.rename(from, to);
    if (active && r == 0) renamed(from, to, key);
    return r;
}
int io_remove(const char* path) {
    if (active) observe();
    int r = file_io_posix_calls.remove(path);
    if (active && r == 0) removed(path);
    return r;
}
int io_sync_directory(const char* dir) {
    if (active) dir_synced(dir);
    return file_io_posix_calls.sync_directory(dir);
}
const FileIoCalls io_calls{file_io_posix_calls.write, file_io_posix_calls.write_at, io_sync, io_rename, io_remove,
                           io_sync_directory};

bool intent_rename(const char* from, const char* to) {
    if (active) observe();
    Key key = key_of(from);
    bool ok = intent_fs_posix_ops.rename(from, to);
    if (active && ok) renamed(from, to, key);
    return ok;
}
bool intent_remove(const char* path) {
    if (active) observe();
    bool ok = intent_fs_posix_ops.remove(path);
    if (active && ok) removed(path);
    return ok;
}
void intent_sync_dir(const char* dir) {
    if (active) dir_synced(dir);
    intent_fs_posix_ops.sync_dir(dir);
}
const IntentFsOps intent_calls{intent_fs_posix_ops.kind,      intent_fs_posix_ops.may_act_on,
                               intent_fs_posix_ops.owner_of,  intent_fs_posix_ops.own_user,
                               intent_fs_posix_ops.full_path, intent_fs_posix_ops.read,
                               intent_fs_posix_ops.digest,    intent_rename,
                               intent_remove,                 intent_sync_dir,
                               intent_fs_posix_ops.list};

bool journal_sync(int handle) {
    if (active) file_synced(handle);
    return journal_fs_posix_ops.sync(handle);
}
void journal_sync_dir(const char* dir) {
    if (active) dir_synced(dir);
    journal_fs_posix_ops.sync_dir(dir);
}
const JournalFsOps journal_calls{journal_fs_posix_ops.open,      journal_fs_posix_ops.read,  journal_fs_posix_ops.write,
                                 journal_sync,                   journal_fs_posix_ops.named, journal_fs_posix_ops.keep_open,
                                 journal_fs_posix_ops.close,     journal_sync_dir};

}  // namespace

Disk::Disk(const std::string& dir, Plant plant) : model_(new Model) {
    model_->dir = real_path(dir);
    model_->plant = plant;
    active = model_;
    model_->live_names = model_->durable_names = list_now();
    for (const auto& [name, key] : model_->live_names) {
        meet(key, name);
        model_->files[key].durable = read_fd(model_->files[key].fd);
    }
    tessaline::detail::host.file_io = &io_calls;
    intent_fs = &intent_calls;
    journal_fs = &journal_calls;
}

Disk::~Disk() {
    tessaline::detail::host.file_io = &file_io_posix_calls;
    intent_fs_reset();
    journal_reset();
    for (auto& [key, f] : model_->files)
        if (f.fd >= 0) close(f.fd);
    if (active == model_) active = nullptr;
    delete model_;
}

void Disk::told() {
    model_->told = true;
}

void Disk::end() {
    Model* was = active;
    active = model_;
    capture("after the last call");
    active = was;
}

const std::vector<Point>& Disk::points() const {
    return model_->points;
}

void materialize(const Image& image, const std::string& dir) {
    for (const auto& [name, bytes] : image.files) {
        std::ofstream out(dir + "/" + name, std::ios::binary | std::ios::trunc);
        out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
    }
}

}  // namespace power_loss
