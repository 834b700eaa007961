// The search screen.
#pragma once

// Asks a query, lists the matching items, opens one by its number.
void screen_search();
