// A small book file shared by the end-to-end tests, and that book with rooms added.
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

// A book of one empty room, Kitchen.
inline const std::string KITCHEN_BOOK = "HRTHOLD/1\r\nROOM Kitchen\r\nEND\r\n";

// The sample book with rooms added at the end of its ROOM lines, as the program writes it.
inline std::string book_with_rooms(const std::string& rooms) {
    std::string b = SAMPLE_BOOK;
    b.insert(b.find("ITEM "), rooms);
    return b;
}
