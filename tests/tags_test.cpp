// The tag table: lookup without regard to case, values and defaults, its limits, the wanted values, the dump.
#include "scanner/tags.h"

#include "scan_helpers.h"
#include "test_support.h"

#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <string>
#include <vector>

using scan_helpers::str;
using testing_support::capture_stderr;
using testing_support::is_fatal_report;

namespace {

// Exercises the tag table and the list of wanted values, which are shared state, so the fixture
// resets them before and after each test. The helpers copy their strings into owned texts, hand
// them to the setters and check that the setters emptied both arguments, which shows that
// ownership moved. Most tests then read the result through tag_value or find_tag, or look at the
// slots directly. The lookup tests also depend on a remembered slot, so there the order of calls
// matters.
class Tags : public ::testing::Test {
protected:
    void SetUp() override { testing_support::reset_scanner_state(); }
    void TearDown() override { testing_support::reset_scanner_state(); }

    static int fill(const std::string& name, const std::string& value) {
        owned_text n = text_copy(name);
        owned_text v = text_copy(value);
        int i = set_tagfill(n, v);
        EXPECT_FALSE(n);
        EXPECT_FALSE(v);
        return i;
    }
    static int deflt(const std::string& name, const std::string& value) {
        owned_text n = text_copy(name);
        owned_text v = text_copy(value);
        int i = set_tagdefault(n, v);
        EXPECT_FALSE(n);
        EXPECT_FALSE(v);
        return i;
    }
    static void pick(const std::string& text) {
        owned_text t = text_copy(text);
        add_pick(t);
        EXPECT_FALSE(t);
    }
};

TEST_F(Tags, NamesCompareWithoutCaseAndTheLatestWriterNamesTheTag) {
    EXPECT_EQ(fill("IDCode", "17"), 0);
    for (const char* name : {"idcode", "IDCODE", "IDCode"}) EXPECT_STREQ(tag_value(name), "17") << name;
    EXPECT_EQ(fill("idcode", "18"), 0);
    EXPECT_STREQ(tag_value("IDCode"), "18");
    EXPECT_EQ(str(tags.a[0].tagname), "idcode");
    // Neither a shorter nor a longer name may match: the whole name has to agree, not just a
    // common beginning.
    EXPECT_EQ(tag_value("idcod"), nullptr);
    EXPECT_EQ(tag_value("idcode2"), nullptr);
    // Only ASCII letters are folded.
    fill("\xc4x", "upper");
    // The bytes c4 and e4 differ only in the bit that separates upper from lower case in ASCII, so
    // folding by that bit alone would wrongly match them. The x after them does fold, as the next
    // line shows.
    EXPECT_EQ(tag_value("\xe4x"), nullptr);
    EXPECT_STREQ(tag_value("\xc4X"), "upper");
}

// Slot 0 is free while slot 1 holds the name. A search that stopped at the first free slot would
// return 0 and let the same name be stored twice, so the free slot may be given only after the
// named ones were searched.
TEST_F(Tags, FindTagSeesPastEmptySlotsAndGivesTheFirstFreeOne) {
    tags.a[1].tagname = text_copy("IDCode");
    EXPECT_EQ(find_tag("IDCode"), 1);
    EXPECT_EQ(find_tag("idcode"), 1);
    EXPECT_EQ(find_tag("new"), 0);
    EXPECT_EQ(fill("new", "x"), 0);
    EXPECT_EQ(find_tag("other"), 2);
    // A slot that holds only a value but no name is empty.
    tags.a[2].tagfill = text_copy("orphan");
    EXPECT_EQ(find_tag("other"), 2);
}

TEST_F(Tags, ValueAndDefaultAreKeptApart) {
    // The default creates the tag in slot 0, and the value set later under another spelling lands
    // in that same slot. Changing either one leaves the other as it was.
    EXPECT_EQ(deflt("Name", "Sir or Madam"), 0);
    EXPECT_EQ(tag_value("name"), nullptr);  // a default alone is no value
    EXPECT_EQ(fill("NAME", "Smith"), 0);
    EXPECT_STREQ(tag_value("name"), "Smith");
    EXPECT_EQ(str(tags.a[0].tagdefault), "Sir or Madam");
    EXPECT_EQ(deflt("name", "Friend"), 0);
    EXPECT_STREQ(tag_value("Name"), "Smith");
    EXPECT_EQ(str(tags.a[0].tagdefault), "Friend");
}

TEST_F(Tags, The64thNameIsAcceptedAndThe65thIsFatal) {
    for (int i = 0; i < 64; ++i) EXPECT_EQ(fill("tag" + std::to_string(i), "v"), i);
    // With the table full, an unknown name gives MAXTAGS, one past the last slot. Callers have to
    // check for it before indexing; tag_value turns it into a null pointer.
    EXPECT_EQ(find_tag("one-more"), MAXTAGS);
    EXPECT_EQ(tag_value("one-more"), nullptr);
    EXPECT_EQ(fill("TAG63", "again"), 63);  // a known name still finds its slot
    // Both setters have to refuse a new name in a full table. The texts are made afresh inside the
    // lambda for each pass.
    for (bool use_default : {false, true}) {
        int status = 0;
        std::string err = capture_stderr(
            [&] {
                owned_text n = text_copy("one-more");
                owned_text v = text_copy("v");
                if (use_default)
                    set_tagdefault(n, v);
                else
                    set_tagfill(n, v);
            },
            &status);
        EXPECT_EQ(status, 1);
        EXPECT_TRUE(is_fatal_report(err, "Out of room for tags .. Only 64 allowed at once", "tags")) << err;
    }
}

// A template's names are looked up with their length and compared with the slot's a word at a time; the answers
// and the slot remembered are those of the lookup by the name alone, for names either side of a text's least block
// and names that differ from the slot's only in case, in length or in one byte.
TEST_F(Tags, LookupsWithTheNamesLengthGiveWhatTheNameAloneGives) {
    const std::string long31(31, 'k'), long32(32, 'k'), long40(40, 'k');
    for (const std::string& name : {std::string("a"), std::string("IDCode"), std::string("company"), long31, long32,
                                    long40, std::string("abcdefgh"), std::string("abcdefghi")})
        fill(name, "value of " + name);
    const std::vector<std::string> asked = {"a",        "A",          "ab",        "IDCode",     "idcode",
                                            "IDCod",    "IDCodeX",    "IDCoda",    "company",    "Company",
                                            long31,     long32,       long40,      long31 + "K", std::string(30, 'k'),
                                            "abcdefgh", "abcdefghi",  "abcdefgH",  "abcdefgj",   "",
                                            "nothing"};
    for (const std::string& name : asked) {
        // The eight names fill slots 0 to 7, so starts 8 and 9 begin the lookup at slots without a
        // name.
        for (uint8_t start = 0; start < 10; ++start) {
            SCOPED_TRACE(name + " from slot " + std::to_string(start));
            // Exactly the name and its NUL, as the form keeps them.
            auto kept = std::make_unique<char[]>(name.size() + 1);
            // The block has no spare byte after the NUL, so a memory checker can notice a
            // word-wise comparison that reads past the name.
            std::memcpy(kept.get(), name.c_str(), name.size() + 1);
            // The hint is both read and written: it says where to begin and receives the slot to
            // remember. Each lookup needs its own copy, or the second would start from the result
            // of the first.
            uint8_t by_name = start, by_length = start;
            const auto value_of = [](const tag_record* t) { return t ? t->tagfill.get() : nullptr; };
            const char* want = value_of(tag_with_hint(name.c_str(), &by_name));
            const char* got = value_of(tag_with_hint(kept.get(), static_cast<uint32_t>(name.size()), &by_length));
            // These are char pointers, so the comparison is of addresses: both lookups must give
            // the text of the very same slot, or both null. For example, 31 times 'k' plus 'K' has
            // to find the 32-letter name.
            EXPECT_EQ(got, want);
            EXPECT_EQ(by_length, by_name);
        }
    }
}

// The next slot's name is matched byte for byte with the field's name as the block holds it (no NUL after it), for
// names either side of a text's least block.
TEST_F(Tags, NextTagNamedMatchesExactBytesOnly) {
    const std::string long31(31, 'k'), long33(33, 'k');
    // The names take slots 0 to 4 in this order. "first" is there so that every probed slot has a
    // predecessor that can be looked up.
    const std::vector<std::string> names = {"first", "IDCode", "ab", long31, long33};
    for (const std::string& name : names) fill(name, "v");
    struct probe {
        std::string name;
        int slot;  // the slot made the next one, and the answer when the name is there exactly
        bool there;
    };
    for (const probe& p : std::vector<probe>{{"IDCode", 1, true},
                                             {"idcode", 1, false},
                                             {"IDCod", 1, false},
                                             {"IDCodeX", 1, false},
                                             {"ab", 2, true},
                                             {"a", 2, false},
                                             {"abc", 2, false},
                                             {long31, 3, true},
                                             {long31 + "k", 3, false},
                                             {std::string(30, 'k'), 3, false},
                                             {long33, 4, true},
                                             {long33 + "k", 4, false},
                                             {std::string(32, 'k'), 4, false}}) {
        SCOPED_TRACE(p.name);
        // Finding the name in the slot before makes the probed slot the next one, so this must
        // directly precede next_tag_named. For slot 1 it looks up "first" in slot 0. "idcode" then
        // gives MAXTAGS although find_tag would accept it, because here case counts.
        find_tag(names[static_cast<size_t>(p.slot - 1)].c_str());
        auto bytes = std::make_unique<char[]>(p.name.size());
        std::memcpy(bytes.get(), p.name.data(), p.name.size());
        EXPECT_EQ(next_tag_named(std::string_view(bytes.get(), p.name.size())), p.there ? p.slot : MAXTAGS);
    }
}

TEST_F(Tags, WantedValuesUpTo64) {
    picks.a[0] = text_copy("left over");  // a text still held in the next entry is released
    for (int i = 0; i < 64; ++i) pick("p" + std::to_string(i));
    EXPECT_EQ(picks.k, 64);
    EXPECT_EQ(str(picks.a[0]), "p0");
    EXPECT_EQ(str(picks.a[63]), "p63");
    // Entries 0 to 63 are taken, so the next pick has no place and must end in the fatal report.
    int status = 0;
    owned_text extra = text_copy("p64");
    std::string err = capture_stderr([&] { add_pick(extra); }, &status);
    EXPECT_EQ(status, 1);
    EXPECT_TRUE(is_fatal_report(err, "Too many /to=a,b,c .. Only 64 allowed", "tags")) << err;
}

// The text must not be longer than width: the subtraction is unsigned and would wrap to a huge
// count.
std::string pad(const std::string& s, size_t width) { return s + std::string(width - s.size(), ' '); }

TEST_F(Tags, DumpFormat) {
    pick("alpha");
    pick("a-very-long-wanted-value");
    tagnos.a[0] = 2;
    tagnos.a[1] = 0x1f;
    tagnos.k = 2;
    tags.a[2].tagname = text_copy("IDCode");
    tags.a[2].tagfill = text_copy("a value longer than twenty");
    // This slot has no name, so a lookup treats it as free, yet the dump still prints it because
    // it holds a default.
    tags.a[5].tagdefault = text_copy("only a default");

    scan_helpers::stream_capture out;
    dump_tags(out.stream());

    const std::string heading = "k   " + pad("TAGNAME", 10) + " " + pad("TAGFILL", 20) + " " + pad("TAGDEFAULT", 20);
    const std::string rule = "--- " + std::string(10, '-') + " " + std::string(20, '-') + " " + std::string(20, '-');
    // Picks are cut to 15 characters, tag numbers are printed in hexadecimal, and values are cut
    // to 20. Each slot with nothing in it prints one star and no line break: slots 0 and 1 give
    // the "**" before 2, slots 3 and 4 the "**" before 5, and slots 6 to 63 the closing 58.
    const std::string expected =
        "\r\n-----------------< 2 picks >-------------------\r\n"
        "alpha           a-very-long-wan \r\n"
        "\r\n----------------------< 2 tagnos >------------------\r\n"
        "   2  1f\r\n"
        "\r\n" + heading + "\r\n" + rule + "\r\n"
        "**2   IDCode     a value longer than  (null)              \r\n"
        "**5   (null)     (null)               only a default      \r\n" +
        std::string(58, '*') + "\r\n";
    EXPECT_EQ(out.contents(), expected);
}

TEST_F(Tags, DumpOfOneUsedSlot) {
    tags.a[2].tagname = text_copy("x");
    scan_helpers::stream_capture out;
    dump_tags(out.stream());
    const std::string all = out.contents();
    // Slots 3 to 63 are empty, hence 61 closing stars.
    const std::string tail = "**2   " + pad("x", 10) + " " + pad("(null)", 20) + " " + pad("(null)", 20) + "\r\n" +
                             std::string(61, '*') + "\r\n";
    // Stops the test if the output is too short, since the subtraction in the next line would wrap
    // and substr would throw.
    ASSERT_GE(all.size(), tail.size());
    EXPECT_EQ(all.substr(all.size() - tail.size()), tail);
    // With no entries, both lists still print their heading, followed by an empty line.
    const std::string head = "\r\n-----------------< 0 picks >-------------------\r\n\r\n"
                             "\r\n----------------------< 0 tagnos >------------------\r\n\r\n";
    EXPECT_EQ(all.substr(0, head.size()), head);
}

}  // namespace
