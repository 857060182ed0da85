// The platform seam: every host service the kit needs, reached through plain
// tables of function pointers.
//
// Principles of operation
// - Kit modules never call POSIX directly for these services; they call
//   through `host`. Production fills it with the POSIX tables (the
//   `*_posix.cpp` files, the only ones allowed to include system headers
//   such as <termios.h>, <poll.h>, <sys/ioctl.h> or <dirent.h>); tests
//   install fakes (tests/support).
// - Each service is one const table, chosen once and kept in `host`.
// - `host_reset()` puts the production tables back.
#pragma once

#include <tessaline/shared_file.h>

#include <cstddef>
#include <cstdint>
#include <cstdio>

#include "kit/platform/file_io.h"

namespace tessaline::detail {

// The longest path the system takes, its NUL included (PATH_MAX), and the
// longest path of a Unix-domain socket (sun_path less its NUL). The POSIX
// files check both against the system's own values.
constexpr size_t HOST_PATH_SIZE = 4096;
constexpr size_t HOST_SOCKET_PATH_MAX = 107;

// Clock: 55 ms ticks since program start, milliseconds for short timeouts,
// and calendar time.
struct ClockOps {
    int32_t (*ticks)();       // 55 ms clock ticks since program start
    uint64_t (*millis)();     // monotonic milliseconds since program start
    int64_t (*now)();         // calendar time in seconds (time())
    // Calendar time in milliseconds, agreeing with now() on the second;
    // null: now() * 1000 + millis() % 1000 stands in for it.
    int64_t (*now_ms)(){};
};

// Where the caller is: the connection the serial port opens.
enum LinkKind : uint8_t {
    LINK_DEVICE = 0,    // a serial device (or pseudo-terminal) opened by path
    LINK_STDIO = 1,     // standard input and output (inherited)
    LINK_HANDLE = 2,    // an inherited file descriptor, a socket or a terminal
    LINK_CONNECT = 3,   // a loopback TCP port number or a Unix-domain socket path
};

struct LinkSpec {
    uint8_t kind{LINK_DEVICE};
    int handle{-1};       // LINK_HANDLE: the descriptor number
    char path[HOST_PATH_SIZE]{};  // LINK_DEVICE: device path; LINK_CONNECT: port number or socket path
};

// The caller's connection: a file descriptor of some kind (tty, socket,
// pipe, standard input/output) or a test double. All calls are
// non-blocking; waiting happens in the kit's poll. The members after `fd`
// may be null in a test double: it is then open from the start, has no
// modem lines and writes where it reads.
struct LinkOps {
    // Reads up to `size` bytes; returns the count, 0 when nothing is waiting,
    // -1 when the peer has gone (end of file, error, hang-up). Enter sent as
    // CR LF or CR NUL arrives as one CR.
    long (*read)(uint8_t* buffer, size_t size);
    // Writes up to `size` bytes; returns the count accepted (0 when the
    // buffer is full), -1 when the peer has gone.
    long (*write)(const uint8_t* bytes, size_t size);
    // Carrier: true while the peer is there (DCD on a tty with modem lines).
    bool (*carrier)();
    // Bytes written but not yet sent.
    long (*pending)();
    // Raises or drops DTR (drop hangs up a connection without modem lines).
    void (*set_dtr)(bool on);
    void (*purge_input)();
    void (*purge_output)();
    // File descriptor read from (readable on input or a hang-up), or -1.
    // The kit's wait asks com_wait_fd, which knows the method in use.
    int (*fd)();
    // Opens the connection `where` describes; 0 on success, -1 when it
    // cannot be opened. A terminal is put into raw 8-bit mode.
    int (*open)(const LinkSpec* where){};
    // Releases the connection: a terminal gets its modes back; an inherited
    // connection stays open; one the door opened is closed when `final`,
    // else kept for the next open of the same connection.
    void (*close)(bool final){};
    // Line settings of a tty (ignored elsewhere): speed in bps (0 = leave
    // it), line-control byte (data bits, parity, stop bits), RTS/CTS.
    void (*configure)(uint32_t speed, uint8_t line_control, bool rts_cts){};
    // RTS of a tty with modem lines (ignored elsewhere).
    void (*set_rts)(bool on){};
    // CTS: true unless a tty with modem lines holds it low.
    bool (*cts)(){};
    // File descriptor written to (differs from fd() for standard
    // input/output), or -1.
    int (*out_fd)(){};
    // What the inherited descriptor `fd` is (a LinkProbe), without opening
    // or changing it; null in a test double: nothing is open.
    int (*probe)(int fd){};
    // True when a hang-up makes fd() readable (no modem lines whose carrier
    // only a look shows); null: carrier is looked at on every tick.
    bool (*hangup_wakes)(){};
    // A terminal connection's window size (rows, columns; 0 when it does
    // not know), when it is news: at the first call after the open, then
    // after each SIGWINCH that changed it. False otherwise, and for a
    // connection that is no terminal; null in a test double.
    bool (*take_window_size)(unsigned* rows, unsigned* cols){};
    // Who is at the other end: the peer's address into `bytes` (room for
    // 16) and its length, 4 (IPv4) or 16 (IPv6); 0 when the connection
    // comes from this machine without an internet address (a Unix-domain
    // socket, a pipe, a terminal), -1 when it cannot be told. Null: 0.
    int (*peer)(uint8_t* bytes){};
    // Sends one byte as urgent (out-of-band) data on a TCP socket, after
    // everything written before it; false where there is none. Null: false.
    bool (*send_urgent)(uint8_t byte){};
};

// Answers of LinkOps::probe.
enum LinkProbe : int {
    LINK_PROBE_CLOSED = 0,  // not an open descriptor
    LINK_PROBE_SOCKET = 1,  // an open stream socket, not listening: a caller can be on it
    LINK_PROBE_OTHER = 2,   // open, but no caller's socket (a terminal, a pipe, a file, a listening socket)
};

// Interrupt service routine installed in the emulated vector table.
using IsrFn = void (*)();

// The emulated PC the direct UART driver runs on: port input/output, the
// interrupt mask (cli/sti), the interrupt vector table and the BIOS data
// area's serial port words. `attach` plugs an emulated 16550 at `address`
// with its interrupt on `irq` of the emulated 8259 pair, bridges its line
// side to host.link and starts delivering its interrupts; `detach` unplugs
// it, after writing out what the UART sent. `wait` blocks until interrupts
// have been delivered or `timeout_ms` passes (0: takes a pending wake-up
// without blocking); `wake_fd` is readable while a wake-up is pending (-1
// without a host thread); `hangup_wakes` is true while a hang-up of the
// caller wakes the main line through it (as a modem status interrupt), so
// carrier need not be looked at every tick (null: it must).
struct MachineOps {
    uint8_t (*in)(uint16_t port);
    void (*out)(uint16_t port, uint8_t value);
    void (*cli)();
    void (*sti)();
    IsrFn (*get_vector)(uint8_t number);
    void (*set_vector)(uint8_t number, IsrFn handler);
    uint16_t (*bios_com_address)(uint8_t port_number);
    int (*attach)(uint16_t address, uint8_t irq);
    void (*detach)();
    void (*wait)(int timeout_ms);
    int (*wake_fd)();
    bool (*hangup_wakes)(){};
};

// Append-only text files (the shared log): every write reaches the file in
// one system call on a descriptor opened for appending, so lines written by
// several processes never interleave.
struct AppendFileOps {
    int (*open)(const char* path);                     // -1 on failure, errno says why
    bool (*write)(int handle, const char* bytes, size_t size);
    void (*close)(int handle);
};

// One more descriptor of the wait: what to watch, and what was found.
struct WaitFd {
    int fd;
    bool want_read;
    bool want_write;
    bool readable;  // input, or a hang-up
    bool writable;  // room for output, or a hang-up
};

// The kit's blocking wait (mt_yield): poll() on a few descriptors.
struct WaitOps {
    // Waits at most `timeout_ms` until one of the `count` descriptors of
    // `read_fds` has input (or has hung up), or `write_fd` (-1: none) can
    // take output. Returns a bit set: bit i for read_fds[i], bit 7 for
    // write_fd; 0 when the time ran out or a signal arrived.
    int (*wait)(const int* read_fds, int count, int write_fd, int timeout_ms);
    // The same wait over more descriptors: those of the kit's other services
    // (the sysop console sockets), each watched for input and/or for room
    // for output, their readiness written back into `more`. Null in a test
    // double that has no such descriptors.
    int (*wait_more)(const int* read_fds, int count, int write_fd, int timeout_ms, WaitFd* more,
                     int more_count){};
};


// What a directory search and the file helpers learn about one path.
struct DirEntryInfo {
    bool is_directory;
    bool writable;   // the owner may write it (no read-only attribute)
    bool regular;    // a plain file (not a device, socket or pipe)
    uint64_t size;
    int64_t mtime;   // last-write calendar time
};

// Directories and file tests (the file helpers of kit/kernel).
struct DirOps {
    // Opens a directory for listing; null when it cannot be read.
    void* (*open)(const char* path);
    // Next name of the listing ("." and ".." included); false at the end.
    bool (*next)(void* dir, char* name, size_t size);
    void (*close)(void* dir);
    // Facts about `path` (following links); false when it does not exist.
    bool (*stat)(const char* path, DirEntryInfo* info);
    // Changes the current directory; false on failure.
    bool (*chdir)(const char* path);
    // Absolute current directory; false when it does not fit `size`.
    bool (*getcwd)(char* buffer, size_t size);
};

// The sysop's local console: shows the local screen's 80 x 25 cell image
// and gives the raw bytes of the local keyboard.
//
// - `begin` takes the terminal (alternate screen, raw mode); it returns
//   false when there is no terminal, and the console then shows nothing
//   (headless: the cell image exists only in memory). `end` gives the
//   terminal back exactly as it was found; it is safe to call twice and is
//   also run at process exit and on fatal signals, so the terminal is
//   restored on every exit path. A program spawned in the foreground gets
//   the terminal by `end` and the door takes it back by `begin`, which
//   repaints everything at the next `present`.
// - The local screen calls `present` through `scr_flush()` (kit/screen):
//   once per wait (the kernel's poll calls `scr_flush()` before it blocks)
//   and at exit, never per character. Only the cells that changed since
//   the previous present are sent to the terminal.
// - Local keyboard input: `read` returns raw bytes as the terminal sends
//   them (escape sequences included; decoding into key words belongs to the
//   keyboard decoder), `fd` is the descriptor to poll for them (-1: none).
//   Both work only between `begin` and `end`.
struct ConsoleOps {
    bool (*begin)();
    void (*end)();
    // Shows the 4000-byte image (character, attribute per cell, row by row)
    // with the cursor at 0-based absolute (col, row) when `cursor_visible`.
    void (*present)(const uint8_t* cells, int cursor_col, int cursor_row, bool cursor_visible);
    // Sounds the terminal's bell.
    void (*bell)();
    // Terminal size in columns and rows (80 x 25 when unknown or headless).
    void (*size)(int* cols, int* rows);
    // Reads up to `size` raw keyboard bytes; returns the count, 0 when
    // nothing is waiting, -1 when the terminal has gone.
    long (*read)(uint8_t* buffer, size_t size);
    // Descriptor that becomes readable when keyboard bytes wait, or -1.
    int (*fd)();
};

// The sysop console sockets: Unix-domain stream sockets through which
// `tessaline-console` watches a node and types on it. The node listens;
// the console program connects. Every call is non-blocking.
enum ConsoleSocketResult : int {
    CSOCK_FAILED = -1,    // any other failure (path too long, no permission, not a socket...)
    CSOCK_LIVE = -2,      // listen: another node answers on that path
    CSOCK_MISSING = -3,   // connect: no such socket
    CSOCK_NO_NODE = -4,   // connect: the socket is there but no node answers (stale)
    CSOCK_DENIED = -5,    // connect: the socket may not be opened by this user
    CSOCK_LINK = -6,      // reach: a symbolic link of another user's on the way, not followed
};

// Where the console program's path led: the owner of the directory the
// socket was reached in, or the symbolic link it would not follow.
struct ConsolePlace {
    uint32_t dir_owner{UINT32_MAX};   // the owner of the directory reached (UINT32_MAX: not told)
    char link[HOST_PATH_SIZE]{};      // CSOCK_LINK: the link not followed, as far as the path went
    uint32_t link_owner{UINT32_MAX};  // its owner
};

// Which file a node's listening socket was bound to (its device and inode
// right after binding), so that the node removes that file and never one
// that another node put on the same path since.
struct ConsoleSocketFile {
    uint64_t device{};
    uint64_t inode{};
};

struct ConsoleSocketOps {
    // Listens at `path` (created mode 0600); a stale socket there (no one
    // answers) is replaced, a live one or a file that is not a socket is
    // left alone. Returns the listening descriptor or a ConsoleSocketResult,
    // and on success tells in `bound` which file it created.
    int (*listen)(const char* path, ConsoleSocketFile* bound);
    // Accepts one waiting connection and tells the peer's user id; -1 when
    // none waits, -2 when one waits but cannot be taken (no descriptors left).
    int (*accept)(int listen_fd, uint32_t* peer_uid);
    // Connects to a node's socket; the descriptor or a ConsoleSocketResult.
    int (*connect)(const char* path);
    // Reads up to `size` bytes; the count, 0 when nothing waits, -1 when the
    // peer has gone.
    long (*read)(int fd, uint8_t* buffer, size_t size);
    // Writes up to `size` bytes; the count taken (0 when the socket is
    // full), -1 when the peer has gone.
    long (*write)(int fd, const uint8_t* bytes, size_t size);
    void (*close)(int fd);
    // Removes the socket file at `path` when it is still the one `bound`
    // names; a file replaced since (another node's socket) is left alone.
    void (*remove)(const char* path, const ConsoleSocketFile* bound);
    // The effective user id of this process.
    uint32_t (*own_uid)();
    // This process's id (part of a node's identity).
    uint32_t (*own_pid)();
    // The user id of the process that listens at the other end of a
    // connected socket (UINT32_MAX when it cannot be told); null in a test
    // double that has no such check.
    uint32_t (*node_uid)(int fd){};
    // The console program's way to a path: each part is looked at without
    // following it, and a symbolic link (the last part's included) is
    // followed only when root or this process's user owns it; any other
    // user's link ends it with CSOCK_LINK, the link and its owner in
    // `place`. With `connect`, the socket at the end is connected to
    // through the directory just checked, so nothing can be swapped in
    // between: the descriptor or a ConsoleSocketResult. Without, the path
    // must lead to a directory: 0, or a ConsoleSocketResult. `place`
    // receives the owner of the directory reached. Null in a test double
    // that has no such check: `connect` is used as it is.
    int (*reach)(const char* path, bool connect, ConsolePlace* place){};
    // The user id of the user called `name`; false when there is none.
    bool (*user_id)(const char* name, uint32_t* uid){};
    // The name of user `uid` into `out` (room for `size`); false when unknown.
    bool (*user_name)(uint32_t uid, char* out, size_t size){};
};

// Replacing a file as a whole: a new version is written to a temporary file
// beside the target and renamed over it, so a reader sees either the old
// file or the complete new one, never a part. Temporary files get a new,
// unique name and are created exclusively, so a symbolic link planted in
// the directory is never followed; files the door writes are opened
// without following one either.
// What the production table puts between a target's name and the six
// letters or digits of its temporary file ("DOOR.SYS.a1B2c3").
constexpr const char* REPLACE_TEMP_MARK = ".";

struct ReplaceFileOps {
    // Creates a new empty file with a unique name beside `target` and puts
    // its path into `temp`; false when none can be made there.
    bool (*make_temp)(const char* target, char* temp, size_t size);
    // Copies `from` whole into a new temporary file beside it, as make_temp.
    bool (*copy)(const char* from, char* temp, size_t size);
    // Gives `temp` the permissions of `target` (when it is a plain file),
    // flushes it to disk, renames it over `target` and syncs the directory;
    // when that fails `temp` is removed.
    bool (*commit)(const char* temp, const char* target);
    // Removes `temp` (a write that failed) and syncs the directory.
    void (*discard)(const char* temp);
    // Opens a plain file like fopen with mode "rb", "r+b" or "wb" (which
    // creates a missing one and empties it), but never through a symbolic
    // link in its place (errno ELOOP), and for writing only a file with no
    // second name; null with errno set when refused or failed.
    FILE* (*open)(const char* path, const char* mode);
};

// The end of the process: the kit's exit handler and the signals that end
// a session. Terminating signals (SIGTERM, SIGINT) and hang-up signals
// (SIGHUP, SIGPIPE) are only recorded while watched; the kit acts on them
// at its next kernel pass. A fatal end (SIGABRT, SIGSEGV, SIGBUS, SIGFPE,
// SIGILL, or std::terminate after an uncaught exception) runs no exit
// handler: the production table then gives the terminals back (see
// process_posix_on_fatal), appends a closing line to the log named by
// `fatal_log`, and ends with the signal's default action.
struct ProcessOps {
    // Registers a handler that runs when the process ends (atexit).
    void (*at_exit)(void (*handler)());
    // Starts (true) or stops (false) recording the signals above; stopped,
    // they have their default effect again.
    void (*watch_signals)(bool on);
    // Number of a terminating signal received since the last call, or 0.
    int (*take_terminate)();
    // True once a hang-up signal has been received while watched.
    bool (*hangup_seen)();
    // The open log's handle (an AppendFileOps handle; -1: none) that a
    // fatal end writes its closing line to. Null in a test double.
    void (*fatal_log)(int handle){};
    // Writes one line for the sysop to the system's log (syslog), tagged
    // with `program` and this process's id: where the door's diagnostics go
    // when standard error is the caller's connection and the door's own log
    // is not open. Null: such a line is dropped.
    void (*system_log)(const char* program, const char* text){};
    // The text the log puts in front of each entry's text (the session's
    // identity, "" for none), for that closing line too. Null in a test double.
    void (*fatal_log_tag)(const char* tag){};
};

// Shared data files: opened read-write under an exclusive whole-file lock,
// taken without waiting or queued behind the holder, so several nodes (processes, or machines
// on a network file system with POSIX locks) never update a file at once.
// The lock belongs to the open file itself: a second open of the same file,
// in this or another process, meets FILE_LOCK_BUSY until the first is closed.

struct FileLockOps {
    // Opens `path` for reading and writing and locks it; with `create` a
    // missing file is created empty (read and write permission, never
    // truncated). Returns a handle >= 0 or a FileLockResult.
    int (*open_locked)(const char* path, bool create);
    // Reads up to `size` bytes at `offset`; returns the count (short at the
    // end of the file) or -1 on error.
    long (*read_at)(int handle, uint64_t offset, void* buffer, size_t size);
    // Writes `size` bytes at `offset`; returns the count written or -1.
    long (*write_at)(int handle, uint64_t offset, const void* bytes, size_t size);
    // Length of the file in bytes, or -1.
    int64_t (*size)(int handle);
    // Closes the file, which releases the lock.
    void (*close)(int handle);
    // As open_locked, but while another open holds the lock the request is
    // queued and served as soon as the holder lets go, for at most
    // `timeout_ms`; then FILE_LOCK_BUSY. Null in a test double: no queueing.
    int (*open_locked_wait)(const char* path, bool create, int timeout_ms){};
    // Cuts the file back to `length` bytes; false on error (may be null).
    bool (*truncate)(int handle, uint64_t length){};
    // A wait for a held file, answered the moment the holder lets go, with
    // no time limit of its own. wait_begin opens `path` (created when
    // asked), takes it at once when it is free, else queues the request; it
    // returns the wait's number, or FILE_LOCK_FAILED when no wait can be
    // begun. wait_take gives the answer without waiting: a handle >= 0 (the
    // file is held) or FILE_LOCK_FAILED, either ending the wait, or
    // FILE_LOCK_BUSY while the request is still queued. Where the request is
    // held by a thread of the wait's own (a file other machines share),
    // wait_fd is a descriptor that becomes readable once it is answered;
    // else wait_fd is -1, wait_take tells only an answer that came at the
    // beginning, and wait_block waits in the request in the caller's
    // thread, for at most `ms`, and returns as wait_take (it also waits on
    // the descriptor of a wait that has one). wait_cancel
    // withdraws the request and ends the wait: the handle when it was
    // granted meanwhile, else FILE_LOCK_BUSY. Null in a test double.
    int (*wait_begin)(const char* path, bool create){};
    int (*wait_fd)(int wait){};
    int (*wait_take)(int wait){};
    int (*wait_cancel)(int wait){};
    int (*wait_block)(int wait, int ms){};
    // Flushes what was written to the disk (fdatasync, through
    // host.file_io's sync); false on error. Null in a test double: not there.
    bool (*sync)(int handle){};
    // The file at `path` is about to be opened (the second of two held
    // together, while the first is waited for): where opening costs round
    // trips to a server, it is opened now, beside the wait, and the next
    // open of `path` within 2 seconds takes it. Null forgets it. May be null.
    void (*open_ahead)(const char* path){};
};

// The node pool: numbered places (nodes) that sessions take, one each,
// under locks on the bytes of one file in the door's directory. A place is
// held by the open file for the rest of the process (or until `release`),
// so a door that ends, crashes or is killed frees it at once; the file
// itself never says anything and cannot go stale.
struct NodeLockOps {
    // Takes the lowest number from `first` to `last` that no other process
    // holds in the file at `path` (created empty for the door's user alone
    // when missing, never through a symbolic link); the number, 0 when
    // every one is held, -1 when the file cannot be opened or locked (errno
    // says why; EPERM: it is not a regular file with one name of the
    // door's user or the directory's owner, and is left alone).
    int (*take)(const char* path, uint16_t first, uint16_t last);
    // The number `take` would give now, without creating or holding
    // anything (0: every one is held); -1 when the file is there but cannot
    // be read, or is not one `take` would use (errno as there).
    int (*peek)(const char* path, uint16_t first, uint16_t last);
    // Lets the number taken go.
    void (*release)();
};

// Secrets kept as one-way hashes (crypt(3): "$6$salt$...", "$y$..."), so
// that a configuration file never holds a secret itself.
struct SecretOps {
    // True when `hash` is a hash of a method the system knows.
    bool (*hash_usable)(const char* hash);
    // True when `secret` hashes to `hash` (compared in constant time).
    bool (*matches)(const char* secret, const char* hash);
};

// Child programs: run one and wait for it (the door does not run meanwhile).
struct SpawnOps {
    // Runs `path` with argv/envp; returns the return word (exit status in
    // the low byte, 1 in the high byte when a signal ended it), or -1 with
    // *error set to a spawn error number (2 not found, 8 no memory, ...).
    long (*run)(const char* path, char* const* argv, char* const* envp, int* error);
    char* const* (*environment)();  // the door's own environment
};

// What a dry run of the door (-CHECK) learns about files and descriptors,
// without opening, creating or changing anything (and so without touching
// a file's times).
enum ProbeKind : int {
    PROBE_NONE = 0,       // nothing at the path
    PROBE_FILE = 1,       // a regular file
    PROBE_DIRECTORY = 2,
    PROBE_SOCKET = 3,
    PROBE_LINK = 4,       // a symbolic link (never followed)
    PROBE_OTHER = 5,      // a device, a pipe, ...
};

// What a descriptor is open on.
enum ProbeDescriptor : int {
    PROBE_FD_CLOSED = 0,    // not open
    PROBE_FD_NULL = 1,      // /dev/null: reads end at once
    PROBE_FD_TERMINAL = 2,
    PROBE_FD_SOCKET = 3,
    PROBE_FD_PIPE = 4,
    PROBE_FD_FILE = 5,      // a regular file
    PROBE_FD_OTHER = 6,     // another device, a directory, ...
};

struct ProbeOps {
    // What is at `path` (a symbolic link itself, not what it names), and
    // its size in bytes for a regular file.
    int (*kind)(const char* path, uint64_t* size);
    // 0 when this process may read (`read`) and/or write (`write`) what is
    // at `path`, judged with its effective user and groups; else the
    // system's reason (an errno value).
    int (*may)(const char* path, bool read, bool write);
    // 0 when a new file can be made at `path`: its directory can be
    // written to and searched; else the system's reason.
    int (*may_create)(const char* path);
    // True when descriptor `fd` is a terminal.
    bool (*is_terminal)(int fd);
    // True when descriptors `a` and `b` are open on one file (the same
    // socket, terminal or pipe); false when either is closed. Null in a
    // test double: never.
    bool (*same_file)(int a, int b){};
    // What descriptor `fd` is open on (a ProbeDescriptor).
    int (*descriptor)(int fd);
    // The name of the effective user into `out` (room for `size`), or
    // "uid N" when it has none.
    void (*user)(char* out, size_t size);
};

// The production tables (the *_posix.cpp files).
extern const ClockOps clock_posix_ops;
extern const AppendFileOps append_file_posix_ops;
extern const WaitOps wait_posix_ops;
extern const DirOps dir_posix_ops;
// The local terminal the door was started from (standard input and
// output); behaves as headless when they are not a terminal, or when the
// open connection (host.link) is on standard input or output (-STDIO).
extern const ConsoleOps console_posix_ops;
// No display at all: used when standard input and output carry the
// caller (-STDIO), set into `host.console` before the screen starts.
extern const ConsoleOps console_headless_ops;
extern const ReplaceFileOps replace_file_posix_ops;
extern const ProcessOps process_posix_ops;
extern const FileLockOps filelock_posix_ops;
// The production tables: calls on a file system other machines share go to
// the session's file worker (kit/platform/file_worker.h), the others to the
// POSIX tables.
extern const FileLockOps filelock_supervised_ops;
extern const AppendFileOps append_file_supervised_ops;
// True for the kinds of file system (statfs's f_type) whose files other
// machines share: FUSE and the network and cluster file systems.
bool filelock_fs_type_shared(long f_type);
// Makes every wait of filelock_posix_ops one request held by a thread of
// its own, also on a local file system (tests of that path); false: only
// where other machines share the file system.
void filelock_posix_wait_in_thread(bool always);
// Locks the open file `fd` (exclusively, or shared with readers with
// `shared`), waiting in the calling thread for at most `ms` in one request
// queued behind the holder, of the kind filelock_posix_ops takes (so the
// two exclude each other): 0 taken, FILE_LOCK_BUSY when the time ran out,
// FILE_LOCK_FAILED when the file system takes no such lock.
int filelock_posix_lock_within(int fd, bool shared, int ms);
// Lock requests withdrawn on FUSE (left to be answered, see
// filelock_withdraw_posix.cpp) and not answered yet, after a wait of at
// most `ms` for them; those answered meanwhile are let go.
int filelock_posix_abandoned_waits(int ms);
// Tests: every file taken as one on FUSE.
void filelock_posix_test_fuse(bool all);
// Blocking lock requests filelock_posix_ops has made (tests: how many one
// wait took).
uint64_t filelock_posix_lock_requests();
extern const LinkOps link_posix_ops;
extern const MachineOps machine_ops;
extern const SpawnOps spawn_posix_ops;
extern const ConsoleSocketOps console_socket_posix_ops;
extern const ProbeOps probe_posix_ops;
extern const NodeLockOps node_lock_posix_ops;
extern const SecretOps secret_posix_ops;

// Every host service. Each field's initialiser is its production table, so
// `host = HostOps{}` puts production back; add one field per service.
struct HostOps {
    const ClockOps* clock{&clock_posix_ops};
    const LinkOps* link{&link_posix_ops};  // the caller's connection; null: none can be opened
    const AppendFileOps* append_file{&append_file_supervised_ops};
    const WaitOps* wait{&wait_posix_ops};
    const DirOps* dir{&dir_posix_ops};
    const ConsoleOps* console{&console_posix_ops};
    const ReplaceFileOps* replace_file{&replace_file_posix_ops};
    const ProcessOps* process{&process_posix_ops};
    const FileLockOps* filelock{&filelock_supervised_ops};
    const MachineOps* machine{&machine_ops};  // the emulated PC of the direct UART driver
    const SpawnOps* spawn{&spawn_posix_ops};
    const ConsoleSocketOps* console_socket{&console_socket_posix_ops};  // null: no sysop console
    const ProbeOps* probe{&probe_posix_ops};  // the dry run's looks at files and descriptors
    const FileIoCalls* file_io{&file_io_posix_calls};  // the calls that write, sync, rename and remove files
    const NodeLockOps* node_lock{&node_lock_posix_ops};  // the node pool's locks
    const SecretOps* secret{&secret_posix_ops};  // hashed secrets (the boards' rlogin secrets)
};

extern HostOps host;

// Puts the production tables back into `host`.
void host_reset();

// Stops watching signals and forgets the ones recorded (production table).
void process_posix_reset();
// SIGWINCH, which the local console and the caller's terminal both heed:
// while anyone watches (`on` adds a watcher, off takes one away) a catcher
// counts the signals; the count tells each watcher whether a size changed
// since it last looked.
void resize_posix_watch(bool on);
uint32_t resize_posix_count();
// Production services that change a terminal (the caller's connection, the
// local console) register how to give it back; a fatal end calls each, so
// each must be async-signal-safe and harmless when there is nothing to do.
// Registering arms the fatal-end handlers.
void process_posix_on_fatal(void (*restore)());

}  // namespace tessaline::detail
