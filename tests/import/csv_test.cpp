// The CSV and TSV reader: rows and cells as RFC 4180 quotes them, line ends, the byte-order mark, and its faults.
#include "import/csv.h"

#include <gtest/gtest.h>

#include <chrono>
#include <cstdio>
#include <string>
#include <thread>
#include <unistd.h>
#include <vector>

namespace {

using table = std::vector<std::vector<std::string>>;

// What one run of the reader gave. rows, row_numbers and row_lines run in parallel, one entry for
// each row delivered before the end or the fault. The fault fields mean something only when fault
// is not CSV_OK; a fault_row of 0 then tells of a fault before the first row.
struct read_result {
    table rows;
    std::vector<uint64_t> row_numbers, row_lines;
    csv_fault fault = CSV_OK;
    uint32_t fault_cell = 0;
    uint64_t fault_row = 0;
};

// Runs the reader over the bytes of data and gathers what it delivers. The default limits are wide
// enough for the tests of plain reading; the tests of the limits pass their own.
read_result read_all(const std::string& data, unsigned char separator = ',', uint32_t max_cell = 100,
                     uint32_t max_cells = 8) {
    read_result out;
    std::FILE* f = std::tmpfile();
    std::fwrite(data.data(), 1, data.size(), f);
    // The stream was just written, and C asks for a repositioning before it may be read. It also
    // brings the reader to the first byte.
    std::rewind(f);
    csv_reader r;
    csv_open(r, f, separator, max_cell, max_cells);
    int got;
    // A positive result is a row, 0 is the end of the data and a negative one is a fault. Rows
    // before a fault stay in the result.
    while ((got = csv_read_row(r)) > 0) {
        std::vector<std::string> row;
        for (uint32_t i = 0; i < r.ncells; ++i) row.emplace_back(csv_cell_text(r, i));
        out.rows.push_back(row);
        out.row_numbers.push_back(r.row);
        out.row_lines.push_back(r.row_line);
    }
    if (got < 0) {
        out.fault = r.fault;
        out.fault_cell = r.fault_cell;
        // At a fault r.row is the number of the row that could not be read, so it is one more than
        // the last delivered row when no empty line lies between.
        out.fault_row = r.row;
    }
    // Closing the reader leaves the stream open, so the stream is closed separately and after it.
    csv_close(r);
    std::fclose(f);
    return out;
}

// Quotes have a meaning only at the start of a cell; further on they are characters. CR, LF and CR
// LF each end a line, a line with nothing on it gives no row, but a line holding just "" gives a
// row with one empty cell.
TEST(CsvReader, ReadsRowsAsTheyAreQuoted) {
    struct example {
        const char* name;
        std::string data;
        table rows;
    };
    const std::vector<example> examples = {
        {"CR LF line ends", "a,b\r\n1,2\r\n", {{"a", "b"}, {"1", "2"}}},
        {"LF line ends, none at the end", "a,b\n1,2", {{"a", "b"}, {"1", "2"}}},
        {"a lone CR ends a line", "a\rb\r", {{"a"}, {"b"}}},
        {"byte-order mark dropped", "\xEF\xBB\xBFid,x\n", {{"id", "x"}}},
        {"a mark later is kept", "x\n\xEF\xBB\xBF\n", {{"x"}, {"\xEF\xBB\xBF"}}},
        {"quoted separators and quotes", "\"x,y\",\"q\"\"q\",\"\"\n", {{"x,y", "q\"q", ""}}},
        {"quoted line ends kept as they are", "\"a\r\nb\",\"c\nd\"\n", {{"a\r\nb", "c\nd"}}},
        {"empty cells", ",,\n", {{"", "", ""}}},
        {"a separator at the end of the data", "a,", {{"a", ""}}},
        {"a quote inside a plain cell is a character", "5\" pipe,a\"b\"\n", {{"5\" pipe", "a\"b\""}}},
        {"blanks kept", "  a  , b\n", {{"  a  ", " b"}}},
        {"bytes passed as they are", "\xC3\xA9\x80\xFE,\x01\x1A\n", {{"\xC3\xA9\x80\xFE", "\x01\x1A"}}},
        {"empty lines are no rows", "a\n\n\r\n\rb\n", {{"a"}, {"b"}}},
        {"a quoted empty cell is a row", "\"\"\n", {{""}}},
        {"no data", "", {}},
    };
    for (const example& e : examples) {
        // The fault is compared as well as the rows, because a reader that stopped early with a
        // fault could still have delivered the expected rows.
        read_result got = read_all(e.data);
        EXPECT_EQ(got.fault, CSV_OK) << e.name;
        EXPECT_EQ(got.rows, e.rows) << e.name;
    }
}

// The first bytes of a pipe may come one read at a time: the mark is found, and other bytes are kept, all the
// same.
TEST(CsvReader, ByteOrderMarkOnAPipeThatDeliversByteByByte) {
    // Besides data with and without the mark, there is data that starts with two bytes of it and
    // then goes on with 'q', and data shorter than the mark. In these the bytes taken to look for
    // the mark have to be given back as text.
    for (const std::string data : {"\xEF\xBB\xBFid,x\nab,c\n", "id,x\nab,c\n", "\xEF\xBBq\n", "a", "ab", ""}) {
        int fds[2];
        ASSERT_EQ(pipe(fds), 0);
        // The writer needs a thread of its own, so that the reader can be waiting for bytes while
        // they are still being sent.
        std::thread writer([&] {
            for (char c : data) {
                ASSERT_EQ(write(fds[1], &c, 1), 1);
                // The pause gives the reader time to take each byte before the next one is there,
                // so its reads come back short.
                std::this_thread::sleep_for(std::chrono::milliseconds(2));
            }
            // The reader sees the end of the data only when the write end is closed; without this
            // the loop below would wait without end.
            close(fds[1]);
        });
        std::FILE* f = fdopen(fds[0], "rb");
        csv_reader r;
        csv_open(r, f, ',', 100, 4);
        std::string got;
        while (csv_read_row(r) > 0) {
            for (uint32_t i = 0; i < r.ncells; ++i) got += std::string(csv_cell_text(r, i)) + "|";
            got += "\n";
        }
        EXPECT_EQ(r.fault, CSV_OK);
        csv_close(r);
        // The thread uses data and fds by reference, so it must be done before the loop goes on.
        // The read end is closed after it, so that a write cannot fail for lack of a reader.
        writer.join();
        std::fclose(f);
        // The expected text is made from the data itself: the mark is cut off, then a '|' is put
        // after each cell. "id,x\nab,c\n" becomes "id|x|\nab|c|\n".
        std::string expected = data.rfind("\xEF\xBB\xBF", 0) == 0 ? data.substr(3) : data;
        for (size_t p = 0; (p = expected.find(',', p)) != std::string::npos;) expected.replace(p, 1, "|");
        // The line end put in again is at p + 1, so the search goes on at p + 2; from p it would
        // find the same one for ever.
        for (size_t p = 0; (p = expected.find('\n', p)) != std::string::npos; p += 2) expected.replace(p, 1, "|\n");
        // Data without a final line end still gives a last row, as "ab" gives "ab|\n", while empty
        // data gives none.
        if (!expected.empty() && expected.back() != '\n') expected += "|\n";
        EXPECT_EQ(got, expected) << data;
    }
}

// With a tab as separator the comma is a plain character, and the quoting stays the same: a tab
// inside quotes is kept, and four quotes are a quoted cell holding one.
TEST(CsvReader, ReadsTabSeparatedCells) {
    read_result got = read_all("a\tb,c\n\"x\ty\"\t\"\"\"\"\n", '\t');
    EXPECT_EQ(got.rows, (table{{"a", "b,c"}, {"x\ty", "\""}}));
}

TEST(CsvReader, CountsRowsAndLinesAsASpreadsheetShowsThem) {
    read_result got = read_all("h\n\"a\nb\"\n\nc\r\nd");
    EXPECT_EQ(got.rows, (table{{"h"}, {"a\nb"}, {"c"}, {"d"}}));
    EXPECT_EQ(got.row_numbers, (std::vector<uint64_t>{1, 2, 4, 5}));
    EXPECT_EQ(got.row_lines, (std::vector<uint64_t>{1, 2, 5, 6}));
}

TEST(CsvReader, ReportsMalformedRowsAndLimits) {
    // Rows are counted from 1 and cells from 0. UTF-16 is refused by its first two bytes, before
    // any row, hence row 0.
    struct example {
        const char* name;
        std::string data;
        csv_fault fault;
        uint64_t row;
        uint32_t cell;
    };
    // Read with at most 10 bytes in a cell and 3 cells in a row. The limit applies to the text
    // after unquoting: 22 quotes inside a quoted cell are 11 characters, one too many. In "a,b,c,"
    // the last comma already opens a fourth cell, number 3, although nothing follows it.
    const std::vector<example> examples = {
        {"a quoted cell not closed", "a,b\nc,\"d\ne\n", CSV_UNCLOSED, 2, 1},
        {"text after a closing quote", "\"a\"b,c\n", CSV_AFTER_QUOTE, 1, 0},
        {"a blank after a closing quote", "x,\"a\" \n", CSV_AFTER_QUOTE, 1, 1},
        {"a cell beyond the longest", "ok\n" + std::string(11, 'x') + "\n", CSV_CELL_TOO_LONG, 2, 0},
        {"a quoted cell beyond the longest", "\"" + std::string(22, '"') + "\"\n", CSV_CELL_TOO_LONG, 1, 0},
        {"more cells than a row holds", "a,b,c,d\n", CSV_TOO_MANY, 1, 3},
        {"more cells, the last empty", "a,b,c,\n", CSV_TOO_MANY, 1, 3},
        {"UTF-16, little-endian", std::string("\xFF\xFE" "a\0\n\0", 6), CSV_UTF16, 0, 0},
        {"UTF-16, big-endian", std::string("\xFE\xFF\0a\0\n", 6), CSV_UTF16, 0, 0},
    };
    for (const example& e : examples) {
        read_result got = read_all(e.data, ',', 10, 3);
        EXPECT_EQ(got.fault, e.fault) << e.name;
        EXPECT_EQ(got.fault_row, e.row) << e.name;
        EXPECT_EQ(got.fault_cell, e.cell) << e.name;
    }
    // exactly the longest cell and the most cells are accepted
    read_result edge = read_all(std::string(10, 'x') + ",b,\"" + std::string(10, '"') + "\"\n", ',', 5, 3);
    EXPECT_EQ(edge.fault, CSV_CELL_TOO_LONG);
    edge = read_all(std::string(10, 'x') + ",b,\"" + std::string(10, 'q') + "\"\n", ',', 10, 3);
    EXPECT_EQ(edge.fault, CSV_OK);
    EXPECT_EQ(edge.rows, (table{{std::string(10, 'x'), "b", std::string(10, 'q')}}));
}

// Rows that cross the reader's block at every kind of place come out whole.
TEST(CsvReader, RowsAcrossBlockEnds) {
    std::string data;
    table rows;
    // The loop goes on until the data reaches 196608 bytes. The first cell grows from 0 to 36
    // letters and starts again, and the number gets longer, so the rows shift against the block
    // ends, which may then fall inside a doubled quote or a CR LF.
    for (int i = 0; data.size() < 3 * 65536; ++i) {
        // The expected cells beside their quoted form: for i = 2 the first cell is aa", written as
        // "aa""" in the data, and the second keeps its CR LF. The longest is 37 characters, well
        // within the limit of 100.
        std::string a = std::string(static_cast<size_t>(i % 37), 'a') + "\"", b = "x\r\ny";
        data += "\"" + std::string(static_cast<size_t>(i % 37), 'a') + "\"\"\",\"x\r\ny\"," + std::to_string(i) +
                (i % 2 ? "\r\n" : "\n");
        rows.push_back({a, b, std::to_string(i)});
    }
    read_result got = read_all(data, ',', 100, 3);
    EXPECT_EQ(got.fault, CSV_OK);
    EXPECT_EQ(got.rows, rows);
}

}  // namespace
