// The node pool: with -N auto (or "Node auto") a session takes the lowest
// free node of "NodePool FIRST-LAST" (1-64 by default), so that sessions
// started alike (one per connection of a socket unit, say) each have a node
// number, a console socket and a log identity of their own.
//
// Principles of operation
// - Node n is a lock on byte n of "<program>.nodes" in the door's directory
//   ("DoorDir" when the configuration gives one, else the working
//   directory), taken without waiting (host.node_lock). The lock belongs to
//   the open file: held for the session and let go at any end, a crash or a
//   kill included, so a node is never held by a process that has gone.
// - The file is picked up from a directory others may write to: it is
//   opened without following a link and used only when it is a regular
//   file with one name of the door's user or the directory's owner;
//   anything else is set aside (the take fails, nothing is acted on) and
//   named with its owner. The door makes it for its own user alone.
// - The "TASK" environment variable and a numeric "Node" still win, as for
//   any node number; the pool is asked only when the winner is "auto".
// - When every node is held (or the file cannot be used) the session has
//   node 0 until its line is open; then the caller is told and the
//   connection ends (kit/start/handover.h). A dry run only looks.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

namespace tessaline::detail {

enum NodePoolResult : uint8_t {
    NODE_POOL_UNUSED = 0,  // the node did not come from the pool
    NODE_POOL_TAKEN,       // door_control.node is the pool's
    NODE_POOL_FULL,        // every node of the pool is held
    NODE_POOL_FAILED,      // the pool's file could not be used (node_pool_problem says why)
};

// True when the node is to come from the pool (no "TASK", and "Node auto"
// or -N auto without a numeric "Node").
bool node_pool_asked();
// Takes the session's node (door_init's node step); a dry run only looks.
void node_pool_take();
// What the take gave.
NodePoolResult node_pool_result();
// The system's reason when the pool's file could not be used.
int node_pool_error();
// The pool's file, as it was (or would be) opened.
const char* node_pool_path();
// The node a start would take now (0: none free, -1: the file cannot be
// read or is not one the door may use), for the dry run.
int node_pool_peek();
// Why the pool's file could not be used (after a failed take or peek):
// "is owned by user 65534 (nobody), not by ..., so it is set aside" or
// "cannot be used (reason)"; and what to do about it.
std::string node_pool_problem();
std::string node_pool_advice();
// Lets the node go (door_exit: a kit started again takes a new one).
void node_pool_release();
// Back to program start (tests); a node held is let go.
void node_pool_reset();

}  // namespace tessaline::detail
