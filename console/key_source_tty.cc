// The program's keys: from the terminal, through the terminal layer.
#include "console/key_source.h"
#include "console/terminal.h"

int con_source_key(bool editing) {
    int k = term_read_key(editing);
    return k == 3 ? CON_KEY_CTRL_C : k;
}

int con_source_key_or(struct pollfd* fds, int count) {
    int k = term_read_key_or(fds, count);
    if (k == TERM_ALSO_READY) return CON_SOURCE_READY;
    return k == 3 ? CON_KEY_CTRL_C : k;
}

void con_source_drop_typeahead() { term_drop_typeahead(); }
