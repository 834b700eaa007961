/*
 * Feeds item_form with queued key presses and compares three things with a table: its result, the
 * item it leaves behind and the exact rows it wrote. The table covers kept, changed, refused and
 * cancelled answers for adding and for editing. Because the form changes the item as it goes,
 * cancelled cases also state which earlier answers remain. A last test reads the colours of the
 * prompt, the typed text and the refusal.
 */
#include <cstring>
#include <vector>

#include "screens/item_form.h"
#include "tests/screen_fixture.h"
#include "tests/test.h"

namespace {

// The fields of an item in the Garage, as the form shows them.
struct Fields {
    const char* name;
    const char* category;
    Cents cents;  // NOT_VALUED for an item that is not valued
    const char* serial;
    const char* purchased;
    const char* note;
};

// Every field is filled, so each prompt has something to show in its brackets and a kept field can
// be told from an emptied one. The 129999 cents appear as $1,299.99.
const Fields LAPTOP = {"Laptop", "Electronics", 129999, "SN-1", "2023-04-10", "Desk"};
const Fields BLANK = {"", "", NOT_VALUED, "", "", ""};
// No value, serial, date or note: the value prompt shows NOT VALUED and the other three show empty
// brackets.
const Fields RAKE = {"Rake", "Tools", NOT_VALUED, "", "", ""};

// The room is the same for the start and the expected item, so a case differs only in the six
// fields the form asks.
Item make_item(const Fields& f) {
    return test_item("Garage", f.name, f.category, f.cents, f.serial, f.purchased, f.note);
}

// Exactly 36 characters, the longest name the prompt takes. The table keeps a pointer into this
// string through c_str(), so it must live as long as the cases and stay unchanged.
const std::string NAME36 = "A name of exactly thirty-six chars.!";

struct FormCase {
    const char* what;
    int16_t adding;
    Fields start;
    std::string keys;
    int16_t result;
    // What the item must hold afterwards, on -1 as well: the answers given before ESC are still in
    // it.
    Fields end;
    std::vector<std::string> rows;  // rows 4 on, after the three opening lines
};

// Strings rather than literals, so that + can join them to the literals in the table. A separate
// ESC also keeps a hex digit typed after it from being read as part of the \x escape.
const std::string ENTER = "\r", ESC = "\x1b";

class ItemForm : public ScreenTest, public ::testing::WithParamInterface<FormCase> {};

TEST_P(ItemForm, AsksKeepsRefusesAndCancels) {
    const FormCase& t = GetParam();
    Item item = make_item(t.start);
    con_headless_keys(t.keys.c_str());
    EXPECT_EQ(item_form(item, t.adding), t.result);
    Item want = make_item(t.end);
    // One comparison covers the whole item, so a field changed by mistake fails the case too; the
    // fields are printed because the result alone does not say which one differs.
    EXPECT_EQ(item_compare(item, want), 0)
        << "name=" << item.name << " category=" << item.category << " valued=" << item.valued
        << " cents=" << item.value_cents << " serial=" << item.serial << " purchased=" << item.purchased
        << " note=" << item.note;
    EXPECT_STREQ(item.room, "Garage") << "the form never touches the room";

    // The form draws no header of its own. Here it starts at the top of an empty screen, so its
    // opening blank line is row 0 and the first question stands on row 4.
    EXPECT_EQ(row(0), "");
    EXPECT_EQ(row(1), "  Type the new words, or press Enter to keep what is shown.");
    EXPECT_EQ(row(2), t.adding ? "  ESC cancels the whole add." : "  ESC cancels the whole edit.");
    EXPECT_EQ(row(3), "");
    for (size_t i = 0; i < t.rows.size(); ++i) EXPECT_EQ(row(4 + static_cast<int>(i)), t.rows[i]) << "row " << 4 + i;
    // The row after the last expected one must be empty, which catches a question or message too
    // many.
    EXPECT_EQ(row(4 + static_cast<int>(t.rows.size())), "") << screen();
    EXPECT_EQ(con_attr, LIGHT_GREY);
}

// Each Enter closes one question, so six walk through the form and every refused name, value or
// date costs one more. BadDateAskedAgainEnterKeepsOld has seven: four reach the date, the fifth
// sends 2023-4-10 and is refused, the sixth keeps the old date and the seventh keeps the note. A
// bar in the category, serial or note costs no extra one, as the form goes on. In
// NameOf36KeptWholeNo37th the Z does not fit and is dropped, and in EscAtDateAfterBadDate so is
// the x after the ten characters of the date.
INSTANTIATE_TEST_SUITE_P(
    Cases, ItemForm,
    ::testing::Values(
        FormCase{"EditEnterKeepsEverything", 0, LAPTOP, "\r\r\r\r\r\r", 0, LAPTOP,
                 {"  Name [Laptop]:", "  Category [Electronics]:", "  Value in dollars, or NV [$1,299.99]:",
                  "  Serial number [SN-1]:", "  Purchased, YYYY-MM-DD [2023-04-10]:", "  Note [Desk]:"}},
        FormCase{"AddEmptyNameAskedAgainThenEsc", 1, BLANK, ENTER + ESC, -1, BLANK,
                 {"  Name []:", "  An item needs a name.", "  Name []:"}},
        FormCase{"AddFullItem", 1, BLANK, "Rake\rTools\r$1,299.99\rX-9\r2024-02-29\rold one\r", 0,
                 {"Rake", "Tools", 129999, "X-9", "2024-02-29", "old one"},
                 {"  Name []: Rake", "  Category []: Tools", "  Value in dollars, or NV [NOT VALUED]: $1,299.99",
                  "  Serial number []: X-9", "  Purchased, YYYY-MM-DD []: 2024-02-29", "  Note []: old one"}},
        FormCase{"ValueNvMakesNotValued", 0, LAPTOP, "\r\rNV\r\r\r\r", 0,
                 {"Laptop", "Electronics", NOT_VALUED, "SN-1", "2023-04-10", "Desk"},
                 {"  Name [Laptop]:", "  Category [Electronics]:", "  Value in dollars, or NV [$1,299.99]: NV",
                  "  Serial number [SN-1]:", "  Purchased, YYYY-MM-DD [2023-04-10]:", "  Note [Desk]:"}},
        FormCase{"Value850", 0, LAPTOP, "\r\r850\r\r\r\r", 0,
                 {"Laptop", "Electronics", 85000, "SN-1", "2023-04-10", "Desk"},
                 {"  Name [Laptop]:", "  Category [Electronics]:", "  Value in dollars, or NV [$1,299.99]: 850",
                  "  Serial number [SN-1]:", "  Purchased, YYYY-MM-DD [2023-04-10]:", "  Note [Desk]:"}},
        FormCase{"UnreadableValueAskedAgainUnchanged", 0, RAKE, "\r\rabc\r\r" + ESC, -1, RAKE,
                 {"  Name [Rake]:", "  Category [Tools]:", "  Value in dollars, or NV [NOT VALUED]: abc",
                  "  Not a value I can read. Try 850, 850.00, $1,299.99 - or NV.",
                  "  Value in dollars, or NV [NOT VALUED]:", "  Serial number []:"}},
        FormCase{"BarInCategoryKeptAndGoesOn", 0, LAPTOP, "\rTools|Garden\r" + ESC, -1, LAPTOP,
                 {"  Name [Laptop]:", "  Category [Electronics]: Tools|Garden",
                  "  The ( | ) character is not allowed - kept the old category.",
                  "  Value in dollars, or NV [$1,299.99]:"}},
        FormCase{"BarInNameAskedAgain", 1, BLANK, "a|b\rab\r" + ESC, -1, {"ab", "", NOT_VALUED, "", "", ""},
                 {"  Name []: a|b", "  That character ( | ) is not allowed.", "  Name []: ab", "  Category []:"}},
        FormCase{"BarInSerialAndNoteKept", 0, LAPTOP, "\r\r\rS|1\r\rN|1\r", 0, LAPTOP,
                 {"  Name [Laptop]:", "  Category [Electronics]:", "  Value in dollars, or NV [$1,299.99]:",
                  "  Serial number [SN-1]: S|1", "  The ( | ) character is not allowed - kept the old serial.",
                  "  Purchased, YYYY-MM-DD [2023-04-10]:", "  Note [Desk]: N|1",
                  "  The ( | ) character is not allowed - kept the old note."}},
        FormCase{"BadDateAskedAgainEnterKeepsOld", 0, LAPTOP, "\r\r\r\r2023-4-10\r\r\r", 0, LAPTOP,
                 {"  Name [Laptop]:", "  Category [Electronics]:", "  Value in dollars, or NV [$1,299.99]:",
                  "  Serial number [SN-1]:", "  Purchased, YYYY-MM-DD [2023-04-10]: 2023-4-10",
                  "  Dates look like 2023-04-10 - or leave it blank.", "  Purchased, YYYY-MM-DD [2023-04-10]:",
                  "  Note [Desk]:"}},
        FormCase{"NameOf36KeptWholeNo37th", 0, LAPTOP, NAME36 + "Z\r" + ESC, -1,
                 {NAME36.c_str(), "Electronics", 129999, "SN-1", "2023-04-10", "Desk"},
                 {"  Name [Laptop]: " + NAME36, "  Category [Electronics]:"}},
        FormCase{"NewNameThenEscAtNote", 0, LAPTOP, "Notebook\r\r\r\r\r" + ESC, -1,
                 {"Notebook", "Electronics", 129999, "SN-1", "2023-04-10", "Desk"},
                 {"  Name [Laptop]: Notebook", "  Category [Electronics]:", "  Value in dollars, or NV [$1,299.99]:",
                  "  Serial number [SN-1]:", "  Purchased, YYYY-MM-DD [2023-04-10]:", "  Note [Desk]:"}},
        FormCase{"EscAtDateAfterBadDate", 0, LAPTOP, "\r\r\rNEW\r2023-02-30x" + ESC, -1,
                 {"Laptop", "Electronics", 129999, "NEW", "2023-04-10", "Desk"},
                 {"  Name [Laptop]:", "  Category [Electronics]:", "  Value in dollars, or NV [$1,299.99]:",
                  "  Serial number [SN-1]: NEW", "  Purchased, YYYY-MM-DD [2023-04-10]: 2023-02-30"}},
        FormCase{"EscAtCategoryKeepsNewName", 0, LAPTOP, "Tablet\r" + ESC, -1,
                 {"Tablet", "Electronics", 129999, "SN-1", "2023-04-10", "Desk"},
                 {"  Name [Laptop]: Tablet", "  Category [Electronics]:"}}),
    CaseName());

TEST_F(ScreenTest, ItemFormColours) {
    Item item = make_item(LAPTOP);
    // Two Enters keep the name and category, abc is refused as a value, and ESC leaves at the
    // second value question. That puts the name on row 4, the typed abc on row 6 and the refusal
    // on row 7.
    con_headless_keys("\r\rabc\r\x1b");
    EXPECT_EQ(item_form(item, 0), -1);
    EXPECT_EQ(text_attr(1), LIGHT_GREY);
    EXPECT_EQ(text_attr(4), LIGHT_CYAN) << "a prompt with nothing typed";
    // Finds the column of the answer by searching, so the check does not depend on the length of
    // the prompt. One row has two colours, which is why single cells are read there and not the
    // whole row.
    size_t typed = row(6).find("abc");
    ASSERT_NE(typed, std::string::npos) << screen();
    EXPECT_EQ(con_headless_attr(6, 2), LIGHT_CYAN) << "prompt";
    EXPECT_EQ(con_headless_attr(6, static_cast<int>(typed)), WHITE) << "typed answer";
    EXPECT_EQ(text_attr(7), LIGHT_GREY) << "refusal message";
}

}  // namespace
