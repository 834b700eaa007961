// What console.cc and headless.cc share, and nothing outside console/ includes:
// whether keys come from the queue a test fills, the next key in that queue,
// and forgetting what earlier key reads left owed.
#pragma once

#include <cstdint>

// 1 in headless mode (keys come from the queue), else 0.
int16_t con_queue_active();
// A queued Ctrl-C, told apart from the second code 3 of an extended key.
constexpr int16_t CON_QUEUED_CTRL_C = 0x103;
// Takes the next queued key code (or CON_QUEUED_CTRL_C); with none queued, prints the screen to stderr and aborts.
int16_t con_queue_next();
// Forgets what earlier key reads left owed: an extended key's scan code, the way back of a Ctrl-C.
void con_forget_pending();
