// The node's sysop console: a Unix-domain socket through which
// `tessaline-console` shows the local screen (status line included) and
// types on the local keyboard.
//
// Principles of operation
// - Offered whenever the door has no local terminal of its own, and also
//   with one when a path is configured ("ConsoleSocket path", -CONSOLE
//   path); "None" offers none. The default path is
//   "<program>.node<N>.sock" in the working directory (program name in
//   lower case). A stale socket there is replaced; when another node
//   answers on it the door runs without a console and logs why.
// - Only the door's own user, or root, may attach: the peer's credentials
//   are checked at accept, and anyone else gets REFUSED. A connection that
//   has not sent its HELLO within SYSOP_GREETING_MS is closed, so silent
//   ones never hold the viewers' places; that deadline joins the kit's wait
//   (the watcher's `due`). When every place is taken, a new connection
//   takes the place of the one silent longest that an earlier pass
//   accepted: a console greets at once, so silent connections, however
//   many a second, never keep a real console out.
// - The listening socket and the viewers are descriptors of the kit's one
//   wait (mt_watch); the screen reaches them through the local screen's
//   mirror at each flush (scr_set_mirror). With no viewer attached a flush
//   costs one test.
// - Each viewer gets SCREEN frames holding what changed since the frame
//   before (coalesced). A viewer that stops reading is never waited for:
//   once its socket is full, nothing more is encoded for it until the poll
//   finds room again; then it gets the rest of the frame in flight and a
//   full repaint.
// - Keys from any viewer join the local keyboard buffer, except the shell
//   key on a node without a local terminal (the shell would run on the
//   caller's connection, which the console cannot show). Keys the buffer
//   has no room for are held, in order, and moved in before each wait; while
//   any are held no viewer's socket is read, so the rest waits there.
// - `sysop_stop` (door_exit) says BYE to every viewer and removes the socket.
#pragma once

#include <cstdint>

namespace tessaline::detail {

// Largest number of viewers at once.
constexpr int SYSOP_VIEWERS_MAX = 8;
// How long a new connection has to send its HELLO (a console sends it at once).
constexpr uint64_t SYSOP_GREETING_MS = 3000;
// A user id that names no one: unknown, or not given.
constexpr uint32_t SYSOP_NO_USER = UINT32_MAX;

// Records "ConsoleSocket" / -CONSOLE: a path, or "None" for no console.
void sysop_set_socket(const char* value);
// Where the console socket would be made, into `out`: false when none is
// offered ("None", no console service, or a door with `own_terminal` and
// no path configured).
bool sysop_planned_path(bool own_terminal, char* out, unsigned size);
// Opens the console socket when one is to be offered (end of start-up).
void sysop_start();
// Tells the viewers the node is ending, closes them and removes the socket.
void sysop_stop();
// The path in use ("" when no console is offered).
const char* sysop_socket_path();
// Number of viewers attached (watching or asking).
int sysop_viewer_count();
// Whether a peer with user id `peer` may attach to a node run by `own`.
bool sysop_peer_allowed(uint32_t peer, uint32_t own);
// Whether the console program, run by `own`, may send keys to a socket
// served by user `node`: its own user's node or the `named` user's (-u);
// also root's node for a console of any other user, and for root's console
// the node of `dir_owner`, the owner of the socket's directory. A socket
// another user planted in a shared directory gets no keystrokes.
// SYSOP_NO_USER for `node` (unknown), `dir_owner` or `named` matches nobody.
bool sysop_node_trusted(uint32_t node, uint32_t own, uint32_t dir_owner, uint32_t named);
// The default socket name for `program` and `node` into `out` (room for `size`).
void sysop_default_path(const char* program, uint16_t node, char* out, unsigned size);
// Back to program start (no socket, nothing configured); closes nothing.
void sysop_reset();

}  // namespace tessaline::detail
