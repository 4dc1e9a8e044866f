// End-to-end: the mistakes of a template and a list, from --check and as a merge's warnings, byte for byte, and
// --strict, which makes them errors before anything is written.
#include "merge_texts.h"

#include <gtest/gtest.h>

#include <map>
#include <string>
#include <vector>

namespace {

using e2e::merge_request;

const std::string LIST = "First_name = Ann\nCity = Oslo\nIDCode = a1\n==\nFirst_name = Bo\nCity = Rome\nIDCode = b2\n==\n";

// A finding as the checker writes it: the place, the text, the line and a caret under the column.
std::string finding(const std::string& place, const std::string& text, const std::string& line, size_t column,
                    const std::string& kind = "warning") {
    return "brimox: " + place + ": " + kind + ": " + text + "\n    " + line + "\n    " + std::string(column - 1, ' ') +
           "^\n";
}

// One template for each kind of finding, checked against the list and without one. A clean template gives
// nothing and status 0; findings give status 3.
TEST(CheckE2E, EachKindOfFindingIsReportedWithItsPlace) {
    const std::string long_line(1100, 'x');
    const struct {
        std::string letter;
        std::string with_list;  // the report against the list
        bool also_without;      // the same report without a list (a finding that needs no field names)
    } cases[] = {
        {"Dear <First_name> of <City>,\n\\<b\\\\ \\c20\\D <city?>\n", "", true},
        {"Dear <Frist_name>,\n",
         finding("t.txt:1:6", "<Frist_name> names no field of the list; did you mean <First_name>?",
                 "Dear <Frist_name>,", 6),
         false},
        {"a\n<Cty?> x\n",
         finding("t.txt:2:1",
                 "<Cty?> names no field of the list: its line is left out of every letter; did you mean <City?>?",
                 "<Cty?> x", 1),
         false},
        {"<Zebra>\n", finding("t.txt:1:1", "<Zebra> names no field of the list", "<Zebra>", 1), false},
        {"Your city: <City\n",
         finding("t.txt:1:12", "<City is not closed on its line: it is written as it stands", "Your city: <City", 12),
         true},
        {"A\\xZZ\n", finding("t.txt:1:2", "\\x without digits gives a NUL byte", "A\\xZZ", 2), true},
        {"\\x00 \\0 \\d256\n",
         finding("t.txt:1:1", "\\x00 gives a NUL byte", "\\x00 \\0 \\d256", 1) +
             finding("t.txt:1:6", "\\0 gives a NUL byte", "\\x00 \\0 \\d256", 6) +
             finding("t.txt:1:9", "\\d256 gives a NUL byte", "\\x00 \\0 \\d256", 9),
         true},
        {"a \\q b\n", finding("t.txt:1:3", "\\q is not an escape: the backslash is dropped", "a \\q b", 3), true},
        {"ab\\c10x abcdefgh\\c3y\n",
         finding("t.txt:1:17",
                 "\\c3 goes back to column 3, left of the text before it: what stands from there on is cut",
                 "ab\\c10x abcdefgh\\c3y", 17),
         true},
        {"Zoë 日本\\c9|\n", "", true},
        {"Zoë 日本 x\\c9|\n",
         "brimox: t.txt:1:14: warning: \\c9 goes back to column 9, left of the text before it: what stands from there "
         "on is cut\n    Zoë 日本 x\\c9|\n" + std::string(4 + 10, ' ') + "^\n",
         true},
        {"x\\c0\n", finding("t.txt:1:2", "\\c0: a column escape needs a column 1..999", "x\\c0", 2), true},
        {long_line + "\n",
         finding("t.txt:1:1", "this line can take 1101 bytes in a letter, more than the 1023 a letter line has room for",
                 long_line, 1),
         true},
    };
    for (const auto& c : cases) {
        e2e::run_result r = e2e::run(merge_request({"--check", "t.txt", "--data", "l.dat"}, "",
                                                   {{"t.txt", c.letter}, {"l.dat", LIST}}));
        EXPECT_EQ(r.err, c.with_list) << c.letter;
        EXPECT_EQ(r.status, c.with_list.empty() ? 0 : 3) << c.letter;
        EXPECT_EQ(r.out, "");
        r = e2e::run(merge_request({"--check", "t.txt"}, "", {{"t.txt", c.letter}}));
        EXPECT_EQ(r.err, c.also_without ? c.with_list : "") << c.letter;
        EXPECT_EQ(r.status, c.also_without && !c.with_list.empty() ? 3 : 0) << c.letter;
    }
}

// A reference's longest value counts toward the line's room; the list is named by a search file too.
TEST(CheckE2E, TheListsLongestValueCountsTowardTheLineRoom) {
    const std::string letter = std::string(900, 'x') + "<Note>\n";
    const std::string list = "IDCode = a\nNote = short\n==\nIDCode = b\nNote = " + std::string(200, 'n') + "\n==\n";
    e2e::run_result r = e2e::run(merge_request({"--check", "t.txt", "s.txt"}, "",
                                               {{"t.txt", letter}, {"l.dat", list}, {"s.txt", ".pick. l.dat IDCode\n*\n"}}));
    EXPECT_EQ(r.status, 3);
    EXPECT_EQ(r.err, finding("t.txt:1:1",
                             "this line can take 1101 bytes in a letter, more than the 1023 a letter line has room for",
                             letter.substr(0, letter.size() - 1), 1));
}

// The list: a last person without its "==" is a finding; a field no letter line uses is not. A file that cannot
// be read is status 1.
TEST(CheckE2E, TheListsUnclosedLastPersonAndUnreadableFiles) {
    const std::map<std::string, std::string> files = {
        {"t.txt", "Dear <First_name>,\n"}, {"l.dat", LIST + "\n\nFirst_name = Cy\nCity = Bern\n"}};
    e2e::run_result r = e2e::run(merge_request({"--check", "t.txt", "-d", "l.dat"}, "", files));
    EXPECT_EQ(r.status, 3);
    EXPECT_EQ(r.err, finding("l.dat:11:1", "the person at line 11 is not closed and is not merged", "First_name = Cy", 1));

    // A merge says so after its letters; --strict makes it an error, status 1. A list of one unclosed person.
    r = e2e::run(merge_request({"-d", "l.dat", "t.txt"}, "", files));
    EXPECT_EQ(r.status, 0);
    EXPECT_EQ(r.out, "Dear Ann,\nDear Bo,\n");
    EXPECT_EQ(r.err, finding("l.dat:11:1", "the person at line 11 is not closed and is not merged", "First_name = Cy", 1));
    r = e2e::run(merge_request({"--strict", "-d", "l.dat", "t.txt"}, "", files));
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.err, finding("l.dat:11:1", "the person at line 11 is not closed and is not merged", "First_name = Cy",
                             1, "error"));
    r = e2e::run(merge_request({"--check", "t.txt", "-d", "one.dat"}, "",
                               {{"t.txt", "Dear <First_name>,\n"}, {"one.dat", "  First_name = Cy\n"}}));
    EXPECT_EQ(r.status, 3);
    EXPECT_EQ(r.err, finding("one.dat:1:3", "the person at line 1 is not closed and is not merged",
                             "  First_name = Cy", 3));

    // A list with CR LF line ends: its carriage returns are no characters of the list, so a list closed at its
    // end has no such person, whatever the returns before its last "==" (beyond a block of the reading, too).
    const auto crlf = [](const std::string& text) {
        std::string out;
        for (const char c : text) out += c == '\n' ? std::string("\r\n") : std::string(1, c);
        return out;
    };
    std::string long_list;
    for (int i = 0; i < 40; ++i) long_list += LIST;
    for (const std::string& closed : {LIST, long_list}) {
        r = e2e::run(merge_request({"-d", "l.dat", "t.txt"}, "", {{"t.txt", "Dear <First_name>,\n"}, {"l.dat", crlf(closed)}}));
        EXPECT_EQ(r.status, 0);
        EXPECT_EQ(r.err, "");
    }
    r = e2e::run(merge_request({"--check", "t.txt", "-d", "l.dat"}, "",
                               {{"t.txt", "Dear <First_name>,\n"}, {"l.dat", crlf(files.at("l.dat"))}}));
    EXPECT_EQ(r.status, 3);
    EXPECT_EQ(r.err, finding("l.dat:11:1", "the person at line 11 is not closed and is not merged",
                             "First_name = Cy\\r", 1));

    r = e2e::run(merge_request({"--check", "none.txt", "-d", "l.dat"}, "", files));
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.err, "brimox: cannot read 'none.txt': No such file or directory\n");
    r = e2e::run(merge_request({"--check", "t.txt", "-d", "none.dat"}, "", files));
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.err, "brimox: cannot read 'none.dat': No such file or directory\n");
}

// A merge writes the findings once, before the first letter, and its status stays 0 (--quiet keeps them);
// --strict makes them errors: no letter, no copy file (an old one is left as it was), status 1.
TEST(CheckE2E, AMergeWarnsOnceAndStrictStopsBeforeTheFirstLetter) {
    const std::string letter = "Dear <Frist_name>,\n<Cty?> x\n";
    const std::map<std::string, std::string> files = {{"t.txt", letter}, {"l.dat", LIST}, {"old.txt", "keep\n"}};
    const std::string warnings =
        finding("t.txt:1:6", "<Frist_name> names no field of the list; did you mean <First_name>?",
                "Dear <Frist_name>,", 6) +
        finding("t.txt:2:1",
                "<Cty?> names no field of the list: its line is left out of every letter; did you mean <City?>?",
                "<Cty?> x", 1);
    e2e::run_result r = e2e::run(merge_request({"-d", "l.dat", "t.txt"}, "", files));
    EXPECT_EQ(r.status, 0);
    EXPECT_EQ(r.err, warnings);
    EXPECT_EQ(r.out, "Dear <Frist_name>,\nDear <Frist_name>,\n");
    r = e2e::run(merge_request({"-q", "-d", "l.dat", "t.txt"}, "", files));
    EXPECT_EQ(r.err, warnings);
    EXPECT_EQ(r.status, 0);

    r = e2e::run(merge_request({"--strict", "-d", "l.dat", "-o", "old.txt", "t.txt"}, "", files));
    EXPECT_EQ(r.status, 1);
    std::string errors = warnings;
    for (size_t at = errors.find(": warning: "); at != std::string::npos; at = errors.find(": warning: "))
        errors.replace(at, 11, ": error: ");
    EXPECT_EQ(r.err, errors);
    EXPECT_EQ(r.out, "");
    EXPECT_EQ(r.file("old.txt"), "keep\n");

    r = e2e::run(merge_request({"--strict", "-d", "l.dat", "t.txt"}, "",
                               {{"t.txt", "Dear <First_name>,\n"}, {"l.dat", LIST}}));
    EXPECT_EQ(r.status, 0);
    EXPECT_EQ(r.err, "");
    EXPECT_EQ(r.out, "Dear Ann,\nDear Bo,\n");
}

}  // namespace

namespace {

const std::string NOT_UTF8 = "not valid UTF-8 (--bytes takes the text as bytes)";

// Wanted values are UTF-8, compared without regard to case for all of Unicode, '?' one character; --bytes keeps
// the byte comparison (ASCII letters folded, '?' one byte).
TEST(Utf8E2E, KeysWithAccentsMatchInEitherCase) {
    const std::map<std::string, std::string> files = {
        {"u.txt", "<name> <IDCode>\n"},
        {"u.dat", "IDCode = Núñez\nname = A\n==\nIDCode = ZOË\nname = B\n==\nIDCode = ΣΟΦΙΑ\nname = C\n==\n"
                  "IDCode = Zoe\nname = D\n==\n"}};
    e2e::run_result r = e2e::run(merge_request({"-d", "u.dat", "-t", "NÚÑEZ", "-t", "zo?", "-t", "σοφια", "u.txt"},
                                               "", files));
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(r.out, "A Núñez\nB ZOË\nC ΣΟΦΙΑ\nD Zoe\n");
    EXPECT_EQ(r.err, "");
    // The values from a file, and a final sigma that folds as the other sigma does.
    r = e2e::run(merge_request({"-d", "u.dat", "-T", "k.txt", "u.txt"}, "",
                               {{"u.txt", "<name>\n"}, {"k.txt", "zoë\nσοφιας\nσοφις\n"},
                                {"u.dat", "IDCode = ΣΟΦΙΑΣ\nname = S\n==\nIDCode = ZOË\nname = B\n==\n"}}));
    EXPECT_EQ(r.status, 3);
    EXPECT_EQ(r.out, "S\nB\n");
    EXPECT_EQ(r.err, "brimox: no person whose IDCode matches σοφις\n");

    r = e2e::run(merge_request({"--bytes", "-d", "u.dat", "-t", "NÚÑEZ", "-t", "zo?", "-t", "zoË", "u.txt"}, "", files));
    EXPECT_EQ(r.status, 3);
    EXPECT_EQ(r.out, "B ZOË\nD Zoe\n");
    EXPECT_EQ(r.err, "brimox: no person whose IDCode matches NÚÑEZ\n");
}

// Text that is not UTF-8 in the template, a list value or a wanted value is an error with its place (status 1;
// the letters of the persons before a bad value are written); --bytes takes it as it is.
TEST(Utf8E2E, TextThatIsNotUtf8IsAnErrorWithItsPlace) {
    const std::string list = "IDCode = a\nname = Zoë\n==\n";
    const struct {
        std::vector<std::string> words;
        std::map<std::string, std::string> files;
        std::string err;
        std::string out = "";
    } cases[] = {
        {{"-d", "l.dat", "t.txt"},
         {{"t.txt", "Dear Zoë\nDear \xe9 <name>\n"}, {"l.dat", list}},
         finding("t.txt:2:6", NOT_UTF8, "Dear \xe9 <name>", 6, "error")},
        {{"--check", "t.txt"},
         {{"t.txt", "x\xc3(\n"}},
         finding("t.txt:1:2", NOT_UTF8, "x\xc3(", 2, "error")},
        {{"-d", "l.dat", "t.txt"},
         {{"t.txt", "<name>\n"}, {"l.dat", list + "IDCode = b\nname = \xed\xa0\x80\n==\n"}},
         finding("l.dat:5:8", NOT_UTF8, "name = \xed\xa0\x80", 8, "error"), "Zoë\n"},
        {{"-d", "l.dat", "t.txt"},
         {{"t.txt", "<name>\n"}, {"l.dat", "IDCode = a\nname = x\\xe9\n==\n"}},
         "brimox: l.dat:3: error: the value of name in the person that ends here is " + NOT_UTF8 + "\n"},
        {{"-d", "l.dat", "-T", "k.txt", "t.txt"},
         {{"t.txt", "<name>\n"}, {"l.dat", list}, {"k.txt", "a\nZo\xeb\n"}},
         finding("k.txt:2:3", NOT_UTF8, "Zo\xeb", 3, "error")},
        {{"-d", "l.dat", "-t", "\xc0\xaf", "t.txt"},
         {{"t.txt", "<name>\n"}, {"l.dat", list}},
         "brimox: --to='\xc0\xaf': " + NOT_UTF8 + "\n"},
    };
    for (const auto& c : cases) {
        const std::string shown = ::testing::PrintToString(c.words);
        e2e::run_result r = e2e::run(merge_request(c.words, "", c.files));
        EXPECT_EQ(r.status, 1) << shown;
        EXPECT_EQ(r.err, c.err) << shown;
        EXPECT_EQ(r.out, c.out) << shown;
        std::vector<std::string> bytes = c.words;
        bytes.insert(bytes.begin(), "--bytes");
        r = e2e::run(merge_request(bytes, "", c.files));
        EXPECT_NE(r.status, 1) << shown << r.err;
        EXPECT_EQ(r.err.find("UTF-8"), std::string::npos) << shown;
    }
}

// A value that is not UTF-8 in a person after a valid one is found whichever way its field was read: the same
// field again (a short value copied over the last, a long one), by an escape, in positional records, across the
// list's 512-byte blocks, out of the order of the person before, a field the person before did not have, or
// after persons whose values were all ASCII.
TEST(Utf8E2E, AValueThatIsNotUtf8IsFoundInEveryPerson) {
    const std::string first = "IDCode = a\nname = Zo\xc3\xab\n==\n";
    const std::string ascii_persons =
        "IDCode = a\nname = Zoe\n==\nIDCode = b\nname = Zoe\n==\nIDCode = c\nname = Zoe\n==\n";
    const std::string last = "IDCode = e\nname = Zoe\n==\nIDCode = f\nname = Zoe\n==\n";
    const struct {
        std::string list;
        std::string err;
        std::string out = "Zo\xc3\xab\n";
    } cases[] = {
        {first + "IDCode = b\nname = Zo\xeb\n==\n", finding("l.dat:5:10", NOT_UTF8, "name = Zo\xeb", 10, "error")},
        {"IDCode = a\nname = Zo\xc3\xab Zo\xc3\xab Zo\xc3\xab Zo\xc3\xab\n==\nIDCode = b\nname = Zoe Zoe Zoe Zoe Zo\xeb\n==\n",
         finding("l.dat:5:26", NOT_UTF8, "name = Zoe Zoe Zoe Zoe Zo\xeb", 26, "error"),
         "Zo\xc3\xab Zo\xc3\xab Zo\xc3\xab Zo\xc3\xab\n"},
        {first + "IDCode = b\nname = x\\xe9\n==\n",
         "brimox: l.dat:6: error: the value of name in the person that ends here is " + NOT_UTF8 + "\n"},
        {".tagname.\nIDCode=\nname=\n.tagfill.\n= a\n= Zo\xc3\xab\n==\n= b\n= Zo\xeb\n==\n",
         finding("l.dat:9:5", NOT_UTF8, "= Zo\xeb", 5, "error")},
        {"IDCode = a\nname = Zo\xc3\xab\nfill = " + std::string(455, 'x') + "\n==\nIDCode = b\nname = Zoe Zoe Zo\xeb\n==\n",
         finding("l.dat:6:18", NOT_UTF8, "name = Zoe Zoe Zo\xeb", 18, "error")},
        {first + "name = Zo\xeb\nIDCode = b\n==\n", finding("l.dat:4:10", NOT_UTF8, "name = Zo\xeb", 10, "error")},
        {first + "IDCode = b\nextra = Zo\xeb\n==\n", finding("l.dat:5:11", NOT_UTF8, "extra = Zo\xeb", 11, "error")},
        // Fields read as the persons before had them, after persons of ASCII alone: a short value, and one whose
        // byte lies past the first sixteen.
        {ascii_persons + "IDCode = d\nname = Zo\xeb\n==\n" + last,
         finding("l.dat:11:10", NOT_UTF8, "name = Zo\xeb", 10, "error"), "Zoe\nZoe\nZoe\n"},
        {ascii_persons + "IDCode = d\nname = Zoe Zoe Zoe Zoe Zoe Zo\xeb\n==\n" + last,
         finding("l.dat:11:30", NOT_UTF8, "name = Zoe Zoe Zoe Zoe Zoe Zo\xeb", 30, "error"), "Zoe\nZoe\nZoe\n"},
    };
    for (const auto& c : cases) {
        const std::map<std::string, std::string> files = {{"t.txt", "<name>\n"}, {"l.dat", c.list}};
        e2e::run_result r = e2e::run(merge_request({"-d", "l.dat", "t.txt"}, "", files));
        EXPECT_EQ(r.status, 1) << c.list;
        EXPECT_EQ(r.err, c.err) << c.list;
        EXPECT_EQ(r.out, c.out) << c.list;
        r = e2e::run(merge_request({"--check", "-d", "l.dat", "t.txt"}, "", files));
        EXPECT_EQ(r.status, 1) << c.list;
        EXPECT_EQ(r.err, c.err) << c.list;
    }
}

// A caret stands under its place in display columns after accented, wide and combining characters.
TEST(Utf8E2E, TheCaretCountsDisplayColumns) {
    const std::string line = "Zoë 日本 e\xcc\x81 <Frist>";
    e2e::run_result r = e2e::run(merge_request({"--check", "t.txt", "-d", "l.dat"}, "",
                                               {{"t.txt", line + "\n"}, {"l.dat", "First = a\n==\n"}}));
    EXPECT_EQ(r.status, 3);
    EXPECT_EQ(r.err, "brimox: t.txt:1:17: warning: <Frist> names no field of the list; did you mean <First>?\n    " +
                         line + "\n    " + std::string(11, ' ') + "^\n");
}

}  // namespace

namespace {

// Column escapes and the indentation of a value of several lines count display columns: accented letters one,
// wide characters two, combining marks none; a character is never cut; tabs stay tabs. --bytes counts bytes.
TEST(Utf8E2E, ColumnsAndIndentationCountDisplayColumns) {
    const std::map<std::string, std::string> files = {
        {"c.dat", "IDCode = a\nname = Zoë\nwide = 日本語\ncomb = Zoe\xcc\x88\naddr = 1 Main St\\\n  Town\n==\n"},
        {"c.txt", "<name>\\c10|\n<wide>\\c10|\n<comb>\\c10|\n<wide>\\c2|\n<comb>\\c3|\n"
                  "Zoë: <addr>\n日本: <addr>\n\tNúñez <addr>\n"}};
    e2e::run_result r = e2e::run(merge_request({"-d", "c.dat", "c.txt"}, "", files));
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(r.out, "Zoë      |\n日本語   |\nZoe\xcc\x88      |\n |\nZo|\n"
                     "Zoë: 1 Main St\n     Town\n日本: 1 Main St\n      Town\n\tNúñez 1 Main St\n\t      Town\n");
    r = e2e::run(merge_request({"--bytes", "-d", "c.dat", "c.txt"}, "", files));
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(r.out, "Zoë     |\n日本語|\nZoe\xcc\x88    |\n\xe6|\nZo|\n"
                     "Zoë: 1 Main St\n  \xc3\xab  Town\n日本: 1 Main St\n\xe6\x97\xa5\xe6\x9c\xac  Town\n"
                     "\tNúñez 1 Main St\n\t \xc3\xba\xc3\xb1   Town\n");
}

}  // namespace
