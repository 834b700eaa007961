// Where the console's keys come from, chosen when a program is linked: the
// terminal (key_source_tty.cc, the program's) or the queue a test fills
// (headless.cc). console.cc asks it for keys and nothing else includes it.
#pragma once

#include <cstdint>

struct pollfd;

// Ctrl-C as the source gives it, told apart from the second code 3 of an extended key.
constexpr int CON_KEY_CTRL_C = 0x800;
// Waits for the next key: 0-255, TERM_EXT | scan (keys.h), or CON_KEY_CTRL_C; editing: a paste is typed text.
int con_source_key(bool editing);
// con_source_key_or's result when one of the descriptors is ready before a key comes.
constexpr int CON_SOURCE_READY = -2;
// As con_source_key (not editing), and also wakes when one of fds (at most four) is ready: CON_SOURCE_READY, revents
// set.
int con_source_key_or(struct pollfd* fds, int count);
// Drops every key typed before now; a test's queue keeps its keys (they stand for keys pressed later).
void con_source_drop_typeahead();
// Forgets what earlier key reads left owed: an extended key's scan code, the way back of a Ctrl-C.
void con_forget_pending();
