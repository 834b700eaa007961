// Tallies and search over a Book. Every total is computed afresh from the items.
#pragma once

#include <cstdint>

#include "inventory/book.h"

struct Tally {
    int16_t items;
    int16_t valued;
    int16_t not_valued;
    int64_t total_cents;  // sum over valued items only; 64 bits so no sum can overflow
};

// Fills t over the items matching the filters (nullptr = absent; a text must match exactly).
void book_tally(const Book& book, const char* room, const char* category, Tally& t);
// 1 when query occurs in text ignoring ASCII letter case (the empty query always does); else 0.
int16_t text_contains_nocase(const char* text, const char* query);
// Number of items whose name, category, serial or room holds query; stores at most capacity indices.
int16_t book_search(const Book& book, const char* query, int16_t* indices, int16_t capacity);
