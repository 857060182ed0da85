// The requests and answers between the door and its file worker over their
// socket pair (the files of the file worker alone include this): each
// request a fixed record and its bytes (a path, or what is written), each
// answer a fixed record and the bytes read. Both ends are one program (the
// worker is a fork), so the records go as they are in memory.
#pragma once

#include <cstdint>

namespace tessaline::detail::fworker {

// What the door asks of the worker.
enum Op : uint32_t {
    OP_OPEN, OP_OPEN_WAIT, OP_WAIT_BEGIN, OP_WAIT_TAKE, OP_WAIT_CANCEL, OP_WAIT_BLOCK, OP_READ, OP_WRITE,
    OP_SIZE, OP_TRUNCATE, OP_SYNC, OP_CLOSE, OP_PROBE, OP_APPEND_OPEN, OP_APPEND_WRITE, OP_APPEND_CLOSE, OP_CALL,
    OP_CHDIR, OP_AHEAD, OP_CALL_BEGIN, OP_CALL_END,
};

struct Request {
    uint32_t op;
    int32_t a;         // a handle, a wait number, or create
    int64_t b;         // an offset, a length, or milliseconds
    uint64_t call;     // OP_CALL: the function, at the same address in the worker (a fork)
    uint32_t in_size;  // bytes after the request
    uint32_t out_size; // room for the answer's bytes
};

struct Answer {
    int64_t result;
    int32_t error;     // errno after the call
    uint32_t out_size; // bytes after the answer
    int64_t size;      // a file the answer holds: its length (posix_size)
    int64_t taken;     // OP_WAIT_BEGIN: the wait's first look (wait_take), which may end it
};

constexpr uint32_t PAYLOAD_MAX = 16u << 20;

// Calls begun beside the door's next requests (OP_CALL_BEGIN) at once, at
// most: their numbers are below this.
constexpr int BESIDE_MAX = 4;

}  // namespace tessaline::detail::fworker
