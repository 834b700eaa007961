// The field-by-field editor of one Item, for adding and for editing.
#include "screens/item_form.h"

#include <cstdio>

#include "console/colours.h"
#include "console/console.h"
#include "inventory/money.h"

namespace {

constexpr int16_t VALUE_ANSWER_MAX = 20;
// Counts the closing zero: snprintf cuts a longer prompt at 95 characters instead of writing past
// the buffer.
constexpr int PROMPT_MAX = 96;

// Asks one question; 0 with the answer in buf, -1 on ESC.
int16_t ask(char* buf, int16_t limit, const char* pattern, const char* shown) {
    char prompt[PROMPT_MAX];
    std::snprintf(prompt, sizeof prompt, pattern, shown);
    return con_read_line(prompt, buf, limit);
}

// A text field whose refused answer keeps the old text: 0, or -1 on ESC.
int16_t ask_kept_field(char* field, int16_t limit, const char* pattern, const char* refused) {
    // One size serves the category, serial and note, so a limit passed in must not be above
    // NOTE_MAX.
    char answer[NOTE_MAX + 1];
    if (ask(answer, limit, pattern, field) != 0) return -1;
    if (answer[0] == '\0') return 0;
    if (!field_is_clean(answer)) {
        con_printf("%s", refused);
        // A refusal counts as done, so the form moves on to the next field; the name, value and
        // date are asked again instead.
        return 0;
    }
    copy_bounded(field, limit, answer);
    return 0;
}

}  // namespace

// Each accepted answer goes into item at once, and ESC does not undo the ones before it: after a
// new name and then ESC at the category, the result is -1 but item has the new name. A caller that
// must keep the old item passes a copy, as edit_item does, and uses it only on 0.
int16_t item_form(Item& item, int16_t adding) {
    char answer[NOTE_MAX + 1];
    con_printf("\r\n");
    con_set_fg(LIGHT_GREY);
    con_printf("  Type the new words, or press Enter to keep what is shown.\r\n");
    con_printf("  ESC cancels the whole %s.\r\n\r\n", adding ? "add" : "edit");

    for (;;) {
        if (ask(answer, ITEM_NAME_MAX, "Name [%s]: ", item.name) != 0) return -1;
        if (answer[0] == '\0') {
            // Enter may keep the old name only in an edit; a new item does not get past this
            // question without a typed name.
            if (!adding) break;
            con_printf("  An item needs a name.\r\n");
            continue;
        }
        if (!field_is_clean(answer)) {
            con_printf("  That character ( | ) is not allowed.\r\n");
            continue;
        }
        copy_bounded(item.name, ITEM_NAME_MAX, answer);
        break;
    }

    if (ask_kept_field(item.category, CATEGORY_MAX, "Category [%s]: ",
                       "  The ( | ) character is not allowed - kept the old category.\r\n") != 0)
        return -1;

    for (;;) {
        // The extra character is for the dollar sign, since money_format writes from shown + 1:
        // 129999 cents become $1,299.99.
        char shown[MONEY_TEXT_MAX + 1] = "NOT VALUED";
        if (item.valued) {
            shown[0] = '$';
            money_format(item.value_cents, shown + 1);
        }
        if (ask(answer, VALUE_ANSWER_MAX, "Value in dollars, or NV [%s]: ", shown) != 0) return -1;
        if (answer[0] == '\0') break;
        // Parsed into locals first, so an answer that cannot be read leaves the item's value and
        // its valued flag as they were for the next round.
        int16_t valued = 0;
        Cents amount = 0;
        if (money_parse(answer, valued, amount) == 0) {
            item.valued = valued;
            item.value_cents = amount;
            break;
        }
        con_printf("  Not a value I can read. Try 850, 850.00, $1,299.99 - or NV.\r\n");
    }

    if (ask_kept_field(item.serial, SERIAL_MAX, "Serial number [%s]: ",
                       "  The ( | ) character is not allowed - kept the old serial.\r\n") != 0)
        return -1;

    for (;;) {
        if (ask(answer, DATE_MAX, "Purchased, YYYY-MM-DD [%s]: ", item.purchased) != 0) return -1;
        if (answer[0] == '\0') break;
        // An empty answer has already left the loop, so only typed text is judged here; 2023-4-10
        // is refused for its one-digit month.
        if (date_is_valid(answer)) {
            copy_bounded(item.purchased, DATE_MAX, answer);
            break;
        }
        con_printf("  Dates look like 2023-04-10 - or leave it blank.\r\n");
    }

    if (ask_kept_field(item.note, NOTE_MAX, "Note [%s]: ",
                       "  The ( | ) character is not allowed - kept the old note.\r\n") != 0)
        return -1;
    return 0;
}
