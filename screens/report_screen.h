// The report screen: REPORT.TXT written, then the printer copy offered.
#pragma once

// Writes REPORT.TXT and offers the printer copy.
void screen_report();
