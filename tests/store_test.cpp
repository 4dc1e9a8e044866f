// The fixed-size lists, the store and its limits, the table stack and marks.
#include "scanner/c.h"

#include "scan_helpers.h"
#include "scanner/parse.h"
#include "test_support.h"

#include <gtest/gtest.h>

#include <string>

using scan_helpers::str;
using testing_support::capture_stderr;
using testing_support::is_fatal_report;

namespace {

// Checks the scanner's shared lists at their limits: the fixed lengths, the last free entry of the
// store, and how the table stack and marks move. The scan tests run parse over a string of equal
// bytes with standard error captured, then read the shared state. A scan that finishes leaves
// status at -1. A fatal report gives 1, and control still returns to the test, so what was left
// behind can be examined.
class Store : public scan_helpers::store_fixture {
protected:
    // Scans a STRING of n bytes with a grammar that keeps every byte; returns the report on standard error.
    static std::string scan_bytes(size_t n, int* status, owned_text* out) {
        getter_ptr g(getter_open_string(std::string(n, 'a')));
        return capture_stderr([&] { parse(g.get(), RESOLVE_TAGFILL_TABLENO, 0, *out); }, status);
    }
};

TEST_F(Store, ListsHaveTheirFixedCapacities) {
    EXPECT_EQ(tags.len, 64);
    EXPECT_EQ(store.len, 1024);
    EXPECT_EQ(tagnos.len, 64);
    EXPECT_EQ(table_stack.len, 64);
    EXPECT_EQ(parsetabs.len, 64);
    EXPECT_EQ(suptabs.len, 64);
    EXPECT_EQ(picks.len, 64);
    EXPECT_EQ(pick_counts.len, 64);
    EXPECT_EQ(wildcard_answers.len, 16);
}

TEST_F(Store, AScanOf1023BytesFinishes) {
    int status = 0;
    owned_text text;
    EXPECT_EQ(scan_bytes(1023, &status, &text), "");
    EXPECT_EQ(status, -1);
    EXPECT_EQ(str(text), std::string(1023, 'a'));
    EXPECT_EQ(store.k, 0);
    EXPECT_EQ(table_stack.k, 0);
}

// All 1024 bytes fit, in entries 0 to 1023; it is the finish that fails, because it needs .k below
// .len. The xfer tag in the report tells this case from a refused byte, which reports c.
TEST_F(Store, AScanOf1024BytesIsStoppedAtTheFinish) {
    int status = 0;
    owned_text text;
    std::string err = scan_bytes(1024, &status, &text);
    EXPECT_EQ(status, 1);
    EXPECT_TRUE(is_fatal_report(err, "OOPS! Store overflow -- .k= 1024, .len= 1024", "xfer")) << err;
}

TEST_F(Store, The1025thByteIsFatalWhenStored) {
    int status = 0;
    owned_text text;
    std::string err = scan_bytes(1025, &status, &text);
    EXPECT_EQ(status, 1);
    EXPECT_TRUE(is_fatal_report(err, "OOPS! Store overflow -- .k= 1024, .len= 1024", "c")) << err;
    EXPECT_EQ(store.k, 1024);  // the byte was refused
}

TEST_F(Store, TheLimitCountsTheEnclosingScans) {
    put(std::string(1000, 'x'));
    int status = 0;
    owned_text text;
    {
        getter_ptr g(getter_open_string(std::string(23, 'a')));
        EXPECT_EQ(capture_stderr([&] { parse(g.get(), RESOLVE_TAGFILL_TABLENO, 0, text); }, &status), "");
    }
    EXPECT_EQ(str(text), std::string(23, 'a'));
    // The inner scan had 1000 + 23 = 1023 entries in use at its finish, one below the limit, and
    // then gave back only its own 23. The next scan reaches 1000 + 24 = 1024 and is stopped.
    EXPECT_EQ(store.k, 1000);
    getter_ptr g(getter_open_string(std::string(24, 'a')));
    std::string err = capture_stderr([&] { parse(g.get(), RESOLVE_TAGFILL_TABLENO, 0, text); }, &status);
    EXPECT_TRUE(is_fatal_report(err, "OOPS! Store overflow -- .k= 1024, .len= 1024", "xfer")) << err;
}

TEST_F(Store, The64thPushSucceedsAndThe65thIsFatal) {
    // The modulo keeps the numbers within the 31 tables: 64 pushes run through 0 to 30 twice, then
    // 0 and 1.
    for (int i = 0; i < 64; ++i) EXPECT_EQ(pushtable(static_cast<tableno>(i % NUM_PARSE_TABLES)), i % NUM_PARSE_TABLES);
    EXPECT_EQ(table_stack.k, 64);
    int status = 0;
    std::string err = capture_stderr([] { pushtable(LETTER_LINE_TABLENO); }, &status);
    EXPECT_EQ(status, 1);
    EXPECT_TRUE(is_fatal_report(err, "OOPS! Pushtable overflow", "c")) << err;
    EXPECT_EQ(table_stack.k, 64);
}

TEST_F(Store, StackOperationsKeepTheCurrentTable) {
    pushtable(LETTER_LINE_TABLENO);
    EXPECT_EQ(current_table, parsetabs.a[LETTER_LINE_TABLENO]);
    EXPECT_EQ(pushtable(MACRO_TABLENO), MACRO_TABLENO);
    EXPECT_EQ(current_table, parsetabs.a[MACRO_TABLENO]);
    // A swap replaces the top entry and keeps the depth, so the poptable below uncovers
    // LETTER_LINE_TABLENO and returns that new top, not the number it removed.
    EXPECT_EQ(swaptable(ERASE_LETTER_LINE_TABLENO), ERASE_LETTER_LINE_TABLENO);
    EXPECT_EQ(current_table, parsetabs.a[ERASE_LETTER_LINE_TABLENO]);
    EXPECT_EQ(toptable(), ERASE_LETTER_LINE_TABLENO);
    EXPECT_EQ(poptable(), LETTER_LINE_TABLENO);
    EXPECT_EQ(current_table, parsetabs.a[LETTER_LINE_TABLENO]);

    store_mark m;
    // The mark holds store.k 0 and a stack depth of 1. Restoring has to bring back both counts and
    // current_table too, which would otherwise still point at the table pushed last.
    save_mark(&m);
    put("abc");
    pushtable(HEX_TABLENO);
    pushtable(OCTAL_TABLENO);
    restore_mark(&m);
    EXPECT_EQ(store.k, 0);
    EXPECT_EQ(table_stack.k, 1);
    EXPECT_EQ(current_table, parsetabs.a[LETTER_LINE_TABLENO]);
}

}  // namespace
