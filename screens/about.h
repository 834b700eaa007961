// The two about screens.
#pragma once

// The two about screens.
void screen_about();
