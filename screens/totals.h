// The totals screen.
#pragma once

// Totals by room, by category and for the whole house.
void screen_totals();
