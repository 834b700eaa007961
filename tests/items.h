// Items for tests, built from their fields.
#pragma once

#include <cstring>

#include "inventory/book.h"

// An item with the fields in the order of the file's ITEM line; each text is
// copied as given, so it must fit its field.
inline Item test_item(const char* room, const char* name, const char* category, int16_t valued, Cents cents,
                      const char* serial = "", const char* purchased = "", const char* note = "") {
    Item it{};
    std::strcpy(it.room, room);
    std::strcpy(it.name, name);
    std::strcpy(it.category, category);
    it.valued = valued;
    it.value_cents = cents;
    std::strcpy(it.serial, serial);
    std::strcpy(it.purchased, purchased);
    std::strcpy(it.note, note);
    return it;
}
