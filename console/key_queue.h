// What console.cc and headless.cc share, and nothing outside console/ includes:
// whether keys come from the queue a test fills, the next key in that queue,
// and forgetting the second code of an extended key already read.
#pragma once

#include <cstdint>

// 1 in headless mode (keys come from the queue), else 0.
int16_t con_queue_active();
// Takes the next queued key code; with none queued, prints the screen to stderr and aborts.
int16_t con_queue_next();
// Drops the scan code still owed for an extended key read from the terminal.
void con_forget_pending();
