// Writing cells in the list language: the written form of the cases that matter, each read back through the
// list reader, what the language cannot carry, header names, and random cells that come back or are refused.
#include "import/csv.h"
#include "import/listout.h"
#include "import/readback.h"
#include "../readback_record.h"

#include <gtest/gtest.h>

#include <random>
#include <string>
#include <vector>

namespace {

class ListOut : public ::testing::Test {
protected:
    static void SetUpTestSuite() {
        // The framework calls this function again when the tests are repeated within one process;
        // the flag keeps readback_init to a single call.
        static bool ready = false;
        if (!ready) readback_init();
        ready = true;
    }

    // Declares the columns through the reader.
    void columns(const std::vector<std::string>& names) {
        names_ = names;
        std::string head;
        append_head(head, names_.data(), names_.size());
        // A failed ASSERT leaves only this function, so the calling test would still go on to its
        // records.
        ASSERT_TRUE(readback_head(head, names_.data(), names_.size())) << head;
    }

    // The record of the cells as written, after checking that the reader gives every cell back.
    std::string record(const std::vector<std::string_view>& cells) {
        std::string text;
        std::vector<cell_check> checks;
        for (std::string_view cell : cells) {
            checks.push_back(check_cell(cell, names_.data(), names_.size()));
            EXPECT_EQ(checks.back().fault, CELL_OK) << cell;
        }
        append_record(text, cells.data(), checks.data(), names_.data(), cells.size());
        EXPECT_EQ(readback_record(text, cells.data(), cells.size()), cells.size()) << text;
        return text;
    }

    std::vector<std::string> names_;
};

TEST_F(ListOut, WritesEachCellSoThatItReadsBack) {
    columns({"IDCode", "v"});
    struct example {
        std::string cell, field;
    };
    // A quote goes only where a blank, quote or backslash would otherwise stand bare at an edge: a
    // leading tab needs one in front, while " Ann " needs both. Line breaks become a backslash and
    // a new line, with quotes guarding blanks on either side of the break. A cell starting with an
    // equals sign turns the whole record into the named form. The literal "x\x1a" "1" is split
    // because the hex escape would otherwise take in the 1.
    const std::vector<example> examples = {
        {"Smith", "= Smith\n"},
        {"", "=\n"},
        {" Ann ", "= \" Ann \"\n"},
        {"\tx", "= \"\tx\n"},
        {"O\"Neil", "= O\"Neil\n"},
        {"say \"hi\"", "= say \"hi\"\"\n"},
        {"\"", "= \"\"\"\n"},
        {"a\\b", "= a\\\\b\n"},
        {"\\/ no comment", "= \"\\\\/ no comment\n"},
        {"\\D \\P", "= \"\\\\D \\\\P\n"},
        {"1 Main St\nTown", "= 1 Main St\\\nTown\n"},
        {"ab  \n  cd", "= ab  \"\\\n\"  cd\n"},
        {"a\n\nb", "= a\\\n\"\"\\\nb\n"},
        {"x\n", "= x\\\n\"\"\n"},
        {"\n", "= \"\"\\\n\"\"\n"},
        {"a\r\nb", "= a\\x0d\\\nb\n"},
        {"\x1a", "= \"\\x1a\n"},
        {"x\x1a" "1", "= x\\x1a1\n"},
        {"\x0c\x01\x7f\x80\xfe", "= \x0c\x01\x7f\x80\xfe\n"},
        {"a < b > c <>", "= a < b > c <>\n"},
        {".tagname.", "= .tagname.\n"},
        {"x ==", "= x ==\n"},
        {"=", "IDCode = 7\nv = =\n"},
        {"== x", "IDCode = 7\nv = == x\n"},
    };
    for (const example& e : examples) {
        std::string text = record({"7", e.cell});
        // Expected fields that start with IDCode already hold both columns; the others need the
        // first one put before them. So Smith becomes "= 7\n= Smith\n==\n", and the cell "="
        // becomes "IDCode = 7\nv = =\n==\n".
        std::string expected = e.field.rfind("IDCode", 0) == 0 ? e.field : "= 7\n" + e.field;
        EXPECT_EQ(text, expected + "==\n") << e.cell;
    }
}

TEST_F(ListOut, ANamedRecordReadsBackWhereverTheEqualsSignStands) {
    columns({"a", "b", "c"});
    // The equals sign moves through the first, middle and last column. The empty cells matter as
    // well: in the second record, a and c were "=first" and "x" just before, so an empty cell that
    // failed to reset its column would read back as the old value.
    record({"=first", "", "x"});
    record({"", "=", ""});
    record({"1", "2", "==\n=="});
    // the next positional record sets every column again
    record({"p", "", "r"});
}

TEST_F(ListOut, LongestValuesReadBack) {
    columns({"IDCode", "v"});
    const std::string longest(MAX_VALUE, 'x');
    record({"1", longest});
    record({"1", std::string(MAX_VALUE - 1, 'y') + "\r"});
    record({"1", std::string(MAX_VALUE, '\r')});
    record({"1", std::string(MAX_VALUE, '\\')});
    record({"1", std::string(MAX_VALUE, '"')});
    record({"1", std::string(MAX_VALUE - 1, ' ') + "x"});
    record({"1", std::string(MAX_VALUE, '\n')});
    EXPECT_EQ(check_cell(longest, nullptr, 0).fault, CELL_OK);
    EXPECT_EQ(check_cell(longest + "x", nullptr, 0).fault, CELL_TOO_LONG);
}

// The columns' names decide which references a letter takes; cells of several lines that a letter trims are
// marked, not refused.
TEST_F(ListOut, RefusesWhatAListOrALetterCannotCarry) {
    struct example {
        std::string cell;
        cell_fault fault;
        size_t at, length;
        bool trimmed = false;
    };
    const std::string names[] = {"IDCode", "name", "first", "$-_9", "a?b", "x"};
    const std::vector<example> examples = {
        {std::string("a\0b", 3), CELL_BYTE, 1, 0},
        {"x\xff", CELL_BYTE, 1, 0},
        {std::string(MAX_VALUE + 1, 'x'), CELL_TOO_LONG, MAX_VALUE, 0},
        {"<name>", CELL_TAGREF, 0, 6},
        {"<NAME>", CELL_TAGREF, 0, 6},
        {"Dear <first?>,", CELL_TAGREF, 5, 8},
        {"<?>", CELL_TAGREF, 0, 3},
        {"a <<name>", CELL_TAGREF, 3, 6},
        {"<$-_9>", CELL_TAGREF, 0, 6},
        {"<a?b>", CELL_TAGREF, 0, 5},
        {"line\n<x>", CELL_TAGREF, 5, 3},
        {"<b> <i>x</i> <name>", CELL_TAGREF, 13, 6},
        // optional references of names that are no column: the letter leaves its line out
        {"<b?>", CELL_TAGREF, 0, 4},
        {"<b> <nom?" "?>", CELL_TAGREF, 4, 7},
        {"a\n<b?>\n", CELL_TAGREF, 2, 4},
        // what stays as written
        {"<b>", CELL_OK, 0, 0},
        {"<b>bold</b> <i>", CELL_OK, 0, 0},
        {"<names> <nam> <first_> <a?bc>", CELL_OK, 0, 0},
        {"<<b>>", CELL_OK, 0, 0},
        {"<>", CELL_OK, 0, 0},
        {"< a>", CELL_OK, 0, 0},
        {"<a b>", CELL_OK, 0, 0},
        {"<a.b>", CELL_OK, 0, 0},
        {"<name", CELL_OK, 0, 0},
        {"a <", CELL_OK, 0, 0},
        {"a\nb\n", CELL_OK, 0, 0},
        {"a \nb", CELL_OK, 0, 0},
        {"b ", CELL_OK, 0, 0},
        {"\"b\"", CELL_OK, 0, 0},
        {"\x1a\r\x80", CELL_OK, 0, 0},
        // kept, and marked: a letter drops the end after the last line
        {"a\nb ", CELL_OK, 0, 0, true},
        {"a\nb\t", CELL_OK, 0, 0, true},
        {"a\n\"b\"", CELL_OK, 0, 0, true},
        {"a\x0c" "b ", CELL_OK, 0, 0, true},
        {"a\n<b> ", CELL_OK, 0, 0, true},
        {"a\n<name> ", CELL_TAGREF, 2, 6, true},
    };
    for (const example& e : examples) {
        cell_check c = check_cell(e.cell, names, std::size(names));
        EXPECT_EQ(c.fault, e.fault) << e.cell;
        EXPECT_EQ(c.trimmed, e.trimmed) << e.cell;
        if (c.fault == CELL_OK) continue;
        EXPECT_EQ(c.at, e.at) << e.cell;
        if (c.fault == CELL_TAGREF) {
            EXPECT_EQ(c.length, e.length) << e.cell;
        }
    }
    // with no columns only the optional references are taken
    EXPECT_EQ(check_cell("<name> <IDCode>", nullptr, 0).fault, CELL_OK);
    EXPECT_EQ(check_cell("<name?>", nullptr, 0).fault, CELL_TAGREF);
}

// What a tag name cannot hold becomes '_', letters lose their accents or take their ASCII form, and only an
// empty or too long header is refused.
TEST_F(ListOut, HeaderNamesAreMappedToTagNames) {
    struct example {
        std::string header, name;
        name_fault fault;
        bool renamed;
    };
    const std::vector<example> examples = {
        {"IDCode", "IDCode", NAME_OK, false},
        {"  last  ", "last", NAME_OK, false},
        {"$-_?x9", "$-_?x9", NAME_OK, false},
        {"first name", "first_name", NAME_OK, true},
        {"a  b", "a__b", NAME_OK, true},
        {"e-mail.address", "e-mail_address", NAME_OK, true},
        {"a\tb", "a_b", NAME_OK, true},
        {"* x<", "__x_", NAME_OK, true},
        {"title?", "title_", NAME_OK, true},
        {"?", "_", NAME_OK, true},
        {"Pr\xC3\xA9nom", "Prenom", NAME_OK, true},
        {"Ñandú Łódź", "Nandu__odz", NAME_OK, true},
        {"Pre\xCC\x81nom", "Prenom", NAME_OK, true},                  // e and a combining accent
        {"\xEF\xAC\x81le \xEF\xBC\xA6", "file_F", NAME_OK, true},  // a ligature, a full-width letter
        // no plain form: one '_' a character
        {"Stra\xC3\x9F" "e", "Stra_e", NAME_OK, true},
        {"\xC3\x98re \xC3\xA6" "ble", "_re__ble", NAME_OK, true},
        {"\xE5\x90\x8D\xE5\x89\x8D", "__", NAME_OK, true},
        {"\xED\x95\x9C", "_", NAME_OK, true},                         // a Hangul syllable
        {"a\xCC\x81", "a", NAME_OK, true},
        {"\xCC\x81" "a", "a", NAME_OK, true},                           // a mark with nothing before it
        {"\xCC\x81\xCC\x81", "_", NAME_OK, true},                       // marks alone
        {"\xD0\x98\xD0\xBC\xD1\x8F", "___", NAME_OK, true},
        {"a\xE2\x80\xAE" "b", "a_b", NAME_OK, true},                   // a format character
        {"a\xFF\xC3" "b\xE9", "a__b_", NAME_OK, true},                 // bytes that are no UTF-8
        {"", "", NAME_EMPTY, false},
        {"   ", "", NAME_EMPTY, false},
        {std::string(MAX_NAME, 'n'), std::string(MAX_NAME, 'n'), NAME_OK, false},
        {std::string(MAX_NAME + 1, 'n'), "", NAME_TOO_LONG, false},
        {std::string(MAX_NAME - 1, 'n') + "\xEF\xAC\x83", "", NAME_TOO_LONG, true},  // longer once made plain
    };
    for (const example& e : examples) {
        std::string name;
        name_check c = header_name(e.header, name);
        EXPECT_EQ(c.fault, e.fault) << e.header;
        if (c.fault != NAME_OK) continue;
        EXPECT_EQ(name, e.name) << e.header;
        EXPECT_EQ(c.renamed, e.renamed) << e.header;
    }
}

// Random cells, mostly of the characters that matter: every one the checks accept comes back exactly, and
// every one they refuse holds what they name.
TEST_F(ListOut, RandomCellsComeBackOrAreRefused) {
    columns({"IDCode", "a", "b"});
    std::mt19937 rng(15);
    const std::string special = ",\"\n\r \t\\<>=/?.$-_*\x1a\x0c\x80\xfe\xff";
    auto random_cell = [&](size_t longest) {
        std::string cell;
        size_t n = std::uniform_int_distribution<size_t>(0, longest)(rng);
        for (size_t i = 0; i < n; ++i) {
            unsigned roll = static_cast<unsigned>(rng() % 100);
            if (roll < 60) cell += special[rng() % special.size()];
            else if (roll < 90) cell += static_cast<char>('a' + rng() % 3);
            else cell += static_cast<char>(rng() % 256);
        }
        return cell;
    };
    int accepted = 0, refused = 0;
    for (int i = 0; i < 20000; ++i) {
        std::string a = random_cell(i % 100 == 0 ? MAX_VALUE + 2 : 12), b = random_cell(6);
        if (i % 3 == 0) b = "=" + b;
        cell_check ca = check_cell(a, names_.data(), names_.size()), cb = check_cell(b, names_.data(), names_.size());
        for (const auto& [cell, c] : {std::pair{&a, ca}, std::pair{&b, cb}}) {
            if (c.fault == CELL_BYTE) {
                unsigned char byte = static_cast<unsigned char>((*cell)[c.at]);
                EXPECT_TRUE(byte == 0 || byte == 0xff) << *cell;
            }
            if (c.fault == CELL_TAGREF) {
                EXPECT_EQ((*cell)[c.at], '<');
                EXPECT_EQ((*cell)[c.at + c.length - 1], '>');
            }
            if (c.fault == CELL_TOO_LONG) {
                EXPECT_GT(cell->size(), MAX_VALUE);
            }
        }
        if (ca.fault != CELL_OK || cb.fault != CELL_OK) {
            ++refused;
            continue;
        }
        ++accepted;
        record({"1", a, b});
        if (HasFailure()) break;
    }
    EXPECT_GT(accepted, 5000);
    EXPECT_GT(refused, 1000);
}

}  // namespace

namespace {

// The read-back itself: a record that does not give back its cells is found, with its row and column, by the
// reader processes as well as in this process.
TEST_F(ListOut, AReadBackFindsTheCellThatDoesNotComeBack) {
    columns({"IDCode", "v"});
    readback_batch good, bad;
    const std::string_view cells[] = {"1", "x", "2", "y"};
    good.text = "= 1\n= x\n==\n= 2\n= y\n==\n";
    // The backslash carries the second value on to the next line, so it reads as more than the
    // expected y. That is column 1, counted from zero, of the row added below as 3.
    bad.text = "= 1\n= x\n==\n= 2\n= y \\\nz\n==\n";
    for (readback_batch* b : {&good, &bad}) {
        readback_add(*b, cells, 2, 2);
        readback_add(*b, cells + 2, 2, 3);
    }
    uint64_t row = 0;
    size_t column = 0;
    EXPECT_TRUE(readback_check(good, 2, row, column));
    EXPECT_FALSE(readback_check(bad, 2, row, column));
    EXPECT_EQ(row, 3u);
    EXPECT_EQ(column, 1u);
    // text after the last record is no record of the batch
    readback_batch extra = good;
    extra.text += "= 3\n";
    EXPECT_FALSE(readback_check(extra, 2, row, column));

    readback_pool pool;
    ASSERT_TRUE(pool.open(2, 2));
    // Results come back in the order of the starts, so the bad batch must be the second answer.
    // Repeating the round shows that a failed batch leaves the pool usable and that start leaves
    // the batches fit to be sent again.
    for (int round = 0; round < 3; ++round) {
        ASSERT_TRUE(pool.start(good));
        ASSERT_TRUE(pool.start(bad));
        ASSERT_TRUE(pool.start(good));
        EXPECT_EQ(pool.in_work(), 3u);
        EXPECT_EQ(pool.wait_oldest(row, column), 1);
        // Clearing the row shows that the 3 comes from this wait and not from the direct check
        // above.
        row = 0;
        EXPECT_EQ(pool.wait_oldest(row, column), 0);
        EXPECT_EQ(row, 3u);
        EXPECT_EQ(column, 1u);
        EXPECT_EQ(pool.wait_oldest(row, column), 1);
        EXPECT_EQ(pool.in_work(), 0u);
    }
}

}  // namespace

namespace {

// The classes the CSV reader gathers while it reads a cell give the checks what a pass over the cell gives them.
TEST_F(ListOut, ClassesGatheredWhileReadingAgreeWithTheCheck) {
    std::mt19937 rng(4180);
    const std::string alphabet = std::string("ab ,\"\r\n\t\\<>=?\x1a\x0c\xff", 16) + std::string(1, '\0');
    std::string data;
    for (int row = 0; row < 2000; ++row) {
        for (unsigned c = 0, n = static_cast<unsigned>(1 + rng() % 5); c < n; ++c) {
            std::string cell;
            for (unsigned i = 0, len = static_cast<unsigned>(rng() % 20); i < len; ++i) cell += alphabet[rng() % alphabet.size()];
            if (c) data += ',';
            if (cell.empty() || cell.find_first_of(",\"\r\n") != std::string::npos || rng() % 4 == 0) {
                data += '"';
                for (char ch : cell) data += ch == '"' ? std::string("\"\"") : std::string(1, ch);
                data += '"';
            } else {
                data += cell;
            }
        }
        data += "\r\n";
    }
    std::FILE* f = std::tmpfile();
    std::fwrite(data.data(), 1, data.size(), f);
    std::rewind(f);
    csv_reader r;
    csv_open(r, f, ',', 1 << 16, 1 << 12);
    r.classes = value_classes();
    int rows = 0, cells = 0;
    while (csv_read_row(r) > 0) {
        ++rows;
        for (uint32_t i = 0; i < r.ncells; ++i, ++cells) {
            std::string_view cell = csv_cell_text(r, i);
            cell_check gathered = check_classified_cell(cell, r.cells[i].all, r.cells[i].any, nullptr, 0);
            cell_check passed = check_cell(cell, nullptr, 0);
            EXPECT_EQ(gathered.fault, passed.fault);
            EXPECT_EQ(gathered.at, passed.at);
            EXPECT_EQ(gathered.all, passed.all);
            EXPECT_EQ(gathered.any, passed.any);
            EXPECT_EQ(gathered.trimmed, passed.trimmed);
        }
    }
    EXPECT_EQ(r.fault, CSV_OK);
    EXPECT_EQ(rows, 2000);
    EXPECT_GT(cells, 4000);
    csv_close(r);
    std::fclose(f);
}

}  // namespace
