// The one way tests build an Item from its fields.
#pragma once

#include "inventory/book.h"

// The cents a test gives for an item that is NOT VALUED.
constexpr Cents NOT_VALUED = -1;

// An item with the fields in the order of the file's ITEM line; cents NOT_VALUED
// makes it NOT VALUED (valued 0, no cents), any other cents a valued item of that
// amount. A text too long for its field leaves that field empty.
inline Item test_item(const char* room, const char* name, const char* category, Cents cents, const char* serial = "",
                      const char* purchased = "", const char* note = "") {
    Item it{};
    copy_bounded(it.room, ROOM_NAME_MAX, room);
    copy_bounded(it.name, ITEM_NAME_MAX, name);
    copy_bounded(it.category, CATEGORY_MAX, category);
    it.valued = cents == NOT_VALUED ? 0 : 1;
    it.value_cents = cents == NOT_VALUED ? 0 : cents;
    copy_bounded(it.serial, SERIAL_MAX, serial);
    copy_bounded(it.purchased, DATE_MAX, purchased);
    copy_bounded(it.note, NOTE_MAX, note);
    return it;
}
