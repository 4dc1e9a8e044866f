// Tests of the SUP table builder: the nine built tables entry by entry, rebuilding, bad opcodes, code names.
#include "input/makesup.h"
#include "scanner/c.h"
#include "test_support.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <string>
#include <vector>

using testing_support::capture_stderr;

namespace {

// The nine tables as the address-list grammar defines them, codes 0..11; codes 12..63 all hold 3.
constexpr int EXPECTED[9][12] = {
    /* 0 DEFINE_SUPTAB        */ {3, 11, 0, 3, 9, 3, 3, 3, 1, 3, 2, 3},
    /* 1 FORCED_START_SUPTAB  */ {3, 11, 17, 3, 3, 3, 3, 3, 3, 3, 12, 3},
    /* 2 PICK_DEFINE_SUPTAB   */ {3, 3, 6, 3, 9, 3, 10, 3, 3, 3, 3, 3},
    /* 3 PICK_LIST_SUPTAB     */ {3, 3, 6, 3, 3, 3, 3, 3, 3, 3, 3, 5},
    /* 4 PICK_START_SUPTAB    */ {3, 8, 6, 3, 3, 3, 7, 3, 3, 3, 3, 4},
    /* 5 TAGFILL_SUPTAB       */ {3, 13, 17, 18, 14, 3, 3, 3, 16, 3, 15, 3},
    /* 6 TAGNAME_SUPTAB       */ {3, 19, 23, 3, 20, 3, 3, 3, 21, 3, 22, 3},
    /* 7 FREE_TAGFILL_SUPTAB  */ {3, 25, 17, 18, 26, 3, 3, 3, 25, 3, 28, 3},
    /* 8 FREE_TAGNAME_SUPTAB  */ {3, 25, 23, 3, 29, 3, 3, 3, 25, 3, 28, 3},
};

// A spare slot that the reader never uses, emptied again after each test.
constexpr uint16_t SPARE = MAXSUPTABS - 1;

class MakeSup : public ::testing::Test {
protected:
    void TearDown() override {
        std::free(suptabs.a[SPARE]);
        suptabs.a[SPARE] = nullptr;
    }
};

TEST(MakeSupTables, EveryEntryMatchesTheGrammar) {
    for (int t = 0; t < 9; ++t) {
        ASSERT_NE(suptabs.a[t], nullptr) << "table " << t;
        for (int code = 0; code < 64; ++code) {
            int want = code < 12 ? EXPECTED[t][code] : 3;
            EXPECT_EQ(suptabs.a[t][code], want) << "table " << t << " code " << code;
        }
    }
    for (int t = 9; t < MAXSUPTABS; ++t) EXPECT_EQ(suptabs.a[t], nullptr) << "slot " << t;
}

TEST(MakeSupTables, CodesTheClassifierNeverProducesAreSyntaxErrorsEverywhere) {
    for (int t = 0; t < 9; ++t)
        for (int code : {DATA_DEFINE_EOF_SUP, PICK_EOF_SUP, TAGFILL_EOF_SUP, TAGNAME_EOF_SUP})
            EXPECT_EQ(suptabs.a[t][code], 3) << "table " << t << " code " << code;
}

TEST(MakeSupTables, RebuildingGivesTheSameTables) {
    int8_t before[9][64];
    for (int t = 0; t < 9; ++t)
        for (int c = 0; c < 64; ++c) before[t][c] = suptabs.a[t][c];
    make_sup_tables();
    for (int t = 0; t < 9; ++t)
        for (int c = 0; c < 64; ++c) EXPECT_EQ(suptabs.a[t][c], before[t][c]) << "table " << t << " code " << c;
}

TEST_F(MakeSup, FillGivesEveryEntryTheLowByteOfTheValue) {
    const int16_t list[] = {MAKE_FILL, 0x17F, MAKE_END};
    make_sup(SPARE, list);
    for (int c = 0; c < 64; ++c) EXPECT_EQ(suptabs.a[SPARE][c], static_cast<int8_t>(0x7F)) << c;
}

TEST_F(MakeSup, RangesAndCharsStopAtTheNextOpcode) {
    // Two triples end at the next opcode; chars set pairs, a repeated index keeping the later value; empty
    // groups are allowed.
    const int16_t list[] = {MAKE_FILL, 3,     MAKE_RANGES, 10, 12, 7, 20, 20, 8, MAKE_CHARS, 0, 1,
                            63,        2,     5,           4,  5,  6, MAKE_RANGES, MAKE_CHARS, MAKE_END};
    make_sup(SPARE, list);
    const int8_t* t = suptabs.a[SPARE];
    for (int c = 0; c < 64; ++c) {
        int want = 3;
        if (c >= 10 && c <= 12) want = 7;
        if (c == 20) want = 8;
        if (c == 0) want = 1;
        if (c == 63) want = 2;
        if (c == 5) want = 6;
        EXPECT_EQ(t[c], want) << c;
    }
}

TEST_F(MakeSup, BuildingASlotAgainKeepsOnlyTheSecondTable) {
    const int16_t first[] = {MAKE_FILL, 1, MAKE_END};
    const int16_t second[] = {MAKE_FILL, 2, MAKE_CHARS, 4, 9, MAKE_END};
    make_sup(SPARE, first);
    make_sup(SPARE, second);  // the first table is released (the leak checker of the sanitizer build sees it)
    for (int c = 0; c < 64; ++c) EXPECT_EQ(suptabs.a[SPARE][c], c == 4 ? 9 : 2) << c;
}

TEST_F(MakeSup, UnacceptedOpcodesAreFatal) {
    // MAKE_COPY is not accepted here; a negative word ends a group of pairs and is then no opcode either.
    struct bad_case {
        std::vector<int16_t> list;
        const char* shown;
    };
    const bad_case cases[] = {
        {{MAKE_FILL, 3, MAKE_COPY, 0, MAKE_END}, "260"},
        {{MAKE_FILL, 3, 255, 0, MAKE_END}, "255"},
        {{MAKE_FILL, 3, MAKE_CHARS, 1, 2, -1, 0, MAKE_END}, "-1"},
        {{MAKE_FILL, 3, MAKE_RANGES, 1, 2, 3, -300, MAKE_END}, "-300"},
        {{261, MAKE_END}, "261"},
    };
    for (const bad_case& b : cases) {
        int status = 0;
        std::string err = capture_stderr([&] { make_sup(SPARE, b.list.data()); }, &status);
        EXPECT_EQ(status, 1) << b.shown;
        EXPECT_TRUE(testing_support::is_fatal_report(err, std::string("OOPS! unrecognized make= ") + b.shown,
                                                     "makesup"))
            << err;
    }
}

TEST(SupName, EveryCodeHasItsName) {
    const char* names[] = {"DATA_DEFINE_EOF_SUP", "DEFINE_SUP",    "EOF_SUP",         "EQUALS_EQUALS_SUP",
                           "EQUALS_SUP",          "PICK_EOF_SUP",  "PICK_SUP",        "TAGFILL_EOF_SUP",
                           "TAGFILL_SUP",         "TAGNAME_EOF_SUP", "TAGNAME_SUP",   "TOKEN_SUP"};
    for (int code = 0; code < 12; ++code) EXPECT_STREQ(sup_name(code), names[code]) << code;
    for (int code : {-1, 12, 63, 255}) EXPECT_STREQ(sup_name(code), "What _SUP is this?") << code;
}

}  // namespace
