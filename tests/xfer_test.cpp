// Texts out of the store: the transfer to an owned text, blank trimming and the shown form of blanks.
#include "scanner/xfer.h"

#include "scan_helpers.h"
#include "scanner/c.h"
#include "scanner/parse.h"
#include "test_support.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>

using scan_helpers::str;

namespace {

class StoreTransfer : public scan_helpers::store_fixture {};

TEST_F(StoreTransfer, TransferHandsOutACopyAndRestoresTheMark) {
    put("below");
    pushtable(LETTER_LINE_TABLENO);
    store_mark m;
    save_mark(&m);
    pushtable(TOKEN_LINE_TABLENO);
    put("word");
    owned_text text = text_copy("previous text");  // released by the transfer (the leak check sees it)
    store_transfer(&m, text);
    EXPECT_EQ(str(text), "word");
    EXPECT_EQ(std::memcmp(text.get(), "word", 5), 0);
    EXPECT_EQ(store.k, 5);
    EXPECT_EQ(table_stack.k, 1);
    EXPECT_EQ(current_table, parsetabs.a[LETTER_LINE_TABLENO]);

    owned_text absent;
    store_transfer(&m, absent);
    EXPECT_EQ(str(absent), "");
    EXPECT_EQ(stored(), "below");
}

TEST_F(StoreTransfer, TrimBlanks) {
    struct {
        std::string below;
        std::string text;
        int left;
        std::string after;
    } cases[] = {
        {"", "  abc  \"  ", 7, "  abc  "},
        {"", " \t \t", 0, ""},
        {"", "abc", 3, "abc"},
        {"", "\"", 0, ""},
        {"", "a \"\" ", 3, "a \""},  // only the last quote goes, and it stops the trimming
        {"", "a\n ", 2, "a\n"},
        {"   ", "  ", 0, ""},       // the bytes below the mark are never touched
        {"x ", "a\t", 1, "a"},
    };
    for (const auto& c : cases) {
        store.k = 0;
        put(c.below);
        store_mark m;
        save_mark(&m);
        put(c.text);
        EXPECT_EQ(trim_blanks(&m), c.left) << '[' << c.text << ']';
        EXPECT_EQ(stored(m.k), c.after) << '[' << c.text << ']';
        EXPECT_EQ(stored(0).substr(0, c.below.size()), c.below);
    }
}

TEST_F(StoreTransfer, ShowBlanks) {
    char text[] = " a\tb  c\t";
    EXPECT_EQ(show_blanks(text), text);
    EXPECT_STREQ(text, "_a>b__c>");
}

}  // namespace
