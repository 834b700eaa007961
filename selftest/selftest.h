// The /T self-test: its log, counters, checks and the fixed run.
#pragma once

#include <cstdint>

#include "inventory/book.h"

extern int selftest_log;       // APPTST.TXT's descriptor during a run, else -1
extern int16_t checks_run;     // checks recorded so far
extern int16_t checks_failed;  // recorded checks that failed

// Starts a run that writes its lines to the descriptor log: both counters back to 0, no write failed yet.
void selftest_start(int log);
// Records one check: counts it and writes its CHECK line to the log and standard output.
void selftest_check(int16_t pass, const char* description);
// Tallies book with the filters, writes the detail line and records a check against the expected figures.
void selftest_check_tally(const Book& book, const char* room, const char* category, int16_t items,
                          int16_t valued, int16_t not_valued, Cents total_cents, const char* label);
// The whole file plus a zero byte in a new malloc'd buffer (length stored), or nullptr.
char* selftest_read_file(const char* path, int32_t* length);
// Runs the fixed self-test in the current folder: 0 when every check passed, else 1.
int16_t selftest_run();
