// Where the console's keys come from, chosen when a program is linked: the
// terminal (key_source_tty.cc, the program's) or the queue a test fills
// (headless.cc). console.cc asks it for keys and nothing else includes it.
#pragma once

#include <cstdint>

#include "console/keys.h"

struct pollfd;

// Waits for the next key: KEY_CHAR (Ctrl-C is code 3 with KEY_CTRL) or KEY_SPECIAL; editing: a paste is typed text.
Key con_source_key(bool editing);
// As con_source_key (not editing), and also wakes when one of fds (at most four) is ready: true with their revents
// set, else false with the key.
bool con_source_key_or(struct pollfd* fds, int count, Key& key);
// Drops every key typed before now; a test's queue keeps its keys (they stand for keys pressed later).
void con_source_drop_typeahead();
// Drops every key queued and not yet read (a test's queue; the terminal's keys stay).
void con_source_reset();
