// A small book file shared by the end-to-end fault tests.
#pragma once

#include <string>

// Two rooms, a valued item and a NOT VALUED one, written exactly as the program
// writes it, so that a save of the unchanged book gives the same bytes again.
inline const std::string SAMPLE_BOOK =
    "HRTHOLD/1\r\n"
    "ROOM Kitchen\r\n"
    "ROOM Garage\r\n"
    "ITEM Kitchen|Kettle|Appliances|2500|K-1|2022-01-15|\r\n"
    "ITEM Garage|Toolbox|Tools|NV|||Contents vary\r\n"
    "END\r\n";
