// The program's keys: from the terminal, through the terminal layer.
#include "console/key_source.h"
#include "console/terminal.h"

Key con_source_key(bool editing) { return term_read_key(editing); }

bool con_source_key_or(struct pollfd* fds, int count, Key& key) { return term_read_key_or(fds, count, key); }

void con_source_drop_typeahead() { term_drop_typeahead(); }

void con_source_reset() {}
