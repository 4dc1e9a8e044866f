// Tests of the address-list reader on records whose fields run from one block of the file into the next.
#include "input/makesup.h"
#include "input/sparse.h"
#include "scanner/c.h"
#include "scanner/next.h"
#include "sparse_list_trace.h"
#include "test_support.h"

#include <gtest/gtest.h>

#include <string>

using testing_support::list_trace;
using testing_support::reset_scanner_state;
using testing_support::temp_file;
using testing_support::with_crlf;

namespace {

class SparseBlocks : public ::testing::Test {
protected:
    void SetUp() override { reset_scanner_state(); }
    void TearDown() override { reset_scanner_state(); }
};

// The records read both ways, with LF and with CR LF line ends, the second block's end falling at every byte of
// them (up to two blocks in): the results and the tag table after each are the same.
void expect_same_at_every_block_end(const std::string& records) {
    for (bool crlf : {false, true}) {
        const std::string body = crlf ? with_crlf(records) : records;
        for (size_t at = 1; at <= 2 * FILER_BLOCK_SIZE && at <= body.size(); ++at) {
            // Blank lines fill the file up to the records, so that the second block ends `at` bytes into them.
            std::string content;
            const size_t fill = 2 * FILER_BLOCK_SIZE - at;
            if (fill > 0) content = std::string(fill - 1, '\n') + "\n";
            temp_file file(content + body);
            ASSERT_EQ(list_trace(file.path(), true), list_trace(file.path(), false))
                << (crlf ? "CR LF, " : "") << "the block ends " << at << " bytes into the records";
        }
    }
}

}  // namespace

// Records of the same fields in turn, the first block's end falling at every byte of them: fields of one line and
// of several, empty values, a field under another name, record ends and blank lines cut by it all set the tag
// table as the item alternatives do, with the same positions and counts.
TEST_F(SparseBlocks, FieldsAcrossABlockSetTheTableAsTheAlternativesDo) {
    std::string records;
    for (int i = 0; i < 4; ++i) {
        records += "IDCode = C" + std::to_string(1000 + i) + "\ntitle = Dr.\nfirst = Ada  \nlast = Lindqvist\n"
                   "address = " + std::to_string(i + 1) + " Mill Street\\\n  Upper Vale\\   \n\tPort Elin\n";
        records += i % 2 == 0 ? "manager =\n" : "manager = Dev Patel\n";
        if (i == 2) records += "extra = only here\n";
        records += "since = 2019\n\n==\n";
    }
    expect_same_at_every_block_end(records);
}

// Fields are first taken to come in the order of the record before, their names compared whole (and with the
// blanks and '=' that followed them there): records whose order changes, that leave a field out or add one, whose
// names share a beginning with the expected one or differ from it in case only, with a blank or a tab before the
// '=', more, fewer or other blanks after it, no value, and names of 16 and 17 bytes set the table as the item
// alternatives do, the block's end falling at every byte.
TEST_F(SparseBlocks, FieldsOutOfTheExpectedOrderSetTheTableAsTheAlternativesDo) {
    const std::string records =
        "id= 1\naddr= a\nname= n\nsixteen_bytes_ab= s\nseventeen_bytes_a= t\n==\n"
        "id= 2\nname= m\naddr= b\nsixteen_bytes_ab= u\nseventeen_bytes_a= v\n==\n"
        "id= 3\naddress= c\naddr= d\nname = o\n==\n"
        "id=4\naddr\t= e\nnames= p\nname= q\nsixteen_bytes_abc= w\nseventeen_bytes_a= x\n==\n"
        "ID= 5\naddr= f\nNAME= r\nname= s\nid= 6\n==\n"
        "id= 7\naddr= g\nname= t\nsixteen_bytes_ab=\nseventeen_bytes_a= y\nextra= z\n==\n"
        "id= 8\naddr= h\\\n i\nname= u\nsixteen_bytes_ab= \"q\"\nseventeen_bytes_a= <id>\n==\n"
        "id=  9\naddr=\nname=\t \tv\nsixteen_bytes_ab=x\nseventeen_bytes_a=\n==\n"
        "id= 10\naddr= \nname= w\nsixteen_bytes_ab= y\n==\n";
    expect_same_at_every_block_end(records);
}

// A value that is longer than what one block holds after the name is left to the alternatives, with the same
// result.
TEST_F(SparseBlocks, ValuesLongerThanABlockReadAsTheAlternativesDo) {
    const std::string text = "IDCode = C1\nnote = " + std::string(700, 'n') + "\nlast = " +
                             std::string(300, 'l') + "\\\n " + std::string(400, 'm') + "\n==\nIDCode = C2\nnote = x\n"
                             "last = y\n==\n";
    for (size_t at : {size_t{1}, size_t{12}, size_t{20}, size_t{400}, size_t{730}, size_t{1000}}) {
        temp_file file(std::string(FILER_BLOCK_SIZE - at % FILER_BLOCK_SIZE, '\n') + text);
        EXPECT_EQ(list_trace(file.path(), true), list_trace(file.path(), false)) << at;
    }
}
