// `tessaline-console`: the sysop's side of a node's console socket.
//
// Principles of operation
// - `viewer_attach` connects, waits for the node's HELLO, asks to watch and
//   then shows the node's screen on this terminal through the local
//   console (host.console: the same renderer, colours and cursor as a local
//   door). Keys typed here are decoded with the local keyboard's decoder
//   (kbd_decode, the escape timeout included) and sent as BIOS key words,
//   so every sysop key works as it does locally.
// - Ctrl-] detaches (the node goes on); the key is named on attach. When
//   the node ends the console says so and returns 0. A missing, stale or
//   refusing socket gives a message and a non-zero status. The terminal is
//   given back on every path (host.console's end, exit and signals).
// - The socket's path (and the listing's directory) is walked part by part
//   (host.console_socket's reach): a symbolic link on the way is followed
//   only when root or the console's own user owns it, and the socket is
//   connected to through the directory just checked. Another user's link is
//   named with its owner, and nothing is sent.
// - Before anything is sent, the user serving the socket (SO_PEERCRED) must
//   be one the console trusts (sysop_node_trusted): its own user or the one
//   named with -u; for root also the owner of the directory reached, for
//   anyone else also root. Otherwise it says who serves it and fails.
// - `viewer_list` asks every node socket in a directory for its summary,
//   under the same rule: a socket served by an untrusted user is listed by
//   name with that user, and what it would say is never asked for.
#pragma once

#include <cstdint>
#include <cstdio>

#include "kit/sysop/sysop.h"

namespace tessaline::detail {

// The detach key's BIOS word (Ctrl-], which a terminal sends as 0x1D).
constexpr unsigned short VIEWER_DETACH_KEY = 0x1B1D;

// Attaches this terminal to the node at `path`, trusting also the node of
// user `trusted` (SYSOP_NO_USER: none); the program's exit status.
int viewer_attach(const char* path, FILE* messages, uint32_t trusted = SYSOP_NO_USER);
// Lists the nodes whose sockets are in `dir` on `out`, trusting as
// viewer_attach; the exit status.
int viewer_list(const char* dir, FILE* out, FILE* messages, uint32_t trusted = SYSOP_NO_USER);
// The program: arguments as main gets them; the exit status.
int viewer_main(int argc, char** argv);

}  // namespace tessaline::detail
