// A streaming reader of CSV and TSV files: one row at a time into buffers of fixed size, quoting as RFC 4180 has it.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <string_view>

// Why a row could not be read.
enum csv_fault : uint8_t {
    CSV_OK = 0,
    CSV_READ_ERROR,     // the stream reported an error (errno is kept)
    CSV_UNCLOSED,       // the data ended inside a quoted cell
    CSV_AFTER_QUOTE,    // a character other than a separator or a line end follows a closing quote
    CSV_CELL_TOO_LONG,  // a cell grew beyond max_cell bytes
    CSV_TOO_MANY,       // a row has more than max_cells cells
    CSV_UTF16,          // the data begins with the byte-order mark of UTF-16 text
};

struct csv_cell {
    uint32_t offset;  // into csv_reader::text
    uint32_t length;
    uint8_t all;  // the bits that every byte of the cell has in csv_reader::classes (0xff for an empty cell)
    uint8_t any;  // the bits that some byte has
};

// The reader: its input block, the row it last read and where that row stood. Rows that are empty lines are
// skipped but counted. Every buffer is allocated once, so memory does not grow with the number of rows.
struct csv_reader {
    std::FILE* stream = nullptr;
    unsigned char separator = ',';
    uint32_t max_cell = 0;   // longest cell accepted
    uint32_t max_cells = 0;  // most cells in a row accepted
    const uint8_t* classes = nullptr;  // a class of bits for each byte, gathered per cell as it is read (or none)

    unsigned char* block = nullptr;  // input block
    size_t pos = 0, len = 0;
    bool at_end = false;
    bool started = false;  // the byte-order mark has been looked for

    char* text = nullptr;  // the cells of the row, one after another (max_cells * max_cell bytes at most)
    uint32_t used = 0;
    csv_cell* cells = nullptr;
    uint32_t ncells = 0;

    uint64_t row = 0;        // number of the row just read (empty lines included), 1 for the first
    uint64_t row_line = 0;   // line on which that row began
    uint64_t line = 1;       // line the reader stands on
    csv_fault fault = CSV_OK;
    uint32_t fault_cell = 0;  // index of the cell the fault is in
    unsigned char fault_byte = 0;
    int fault_errno = 0;
};

// Sets the reader up on an open stream; max_cell and max_cells bound the buffers it allocates.
void csv_open(csv_reader& r, std::FILE* stream, unsigned char separator, uint32_t max_cell, uint32_t max_cells);
// Frees the buffers (the stream stays open).
void csv_close(csv_reader& r);

// Reads the next row that is not an empty line. 1: a row is in cells; 0: the data ended; -1: r.fault says why.
int csv_read_row(csv_reader& r);

// The text of cell i of the row just read.
inline std::string_view csv_cell_text(const csv_reader& r, uint32_t i) {
    return {r.text + r.cells[i].offset, r.cells[i].length};
}
