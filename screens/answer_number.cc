// The number at the start of a list screen's answer.
#include "screens/answer_number.h"

#include <cstdlib>

int16_t answer_number(const char* answer) { return static_cast<int16_t>(std::atoi(answer)); }
