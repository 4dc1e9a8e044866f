// Reading what was written back through the program's own address-list reader, to prove it comes back exactly.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

// Builds the scanner's tables and the reader's state tables, and empties the tag table.
void readback_init();

// Reads the tagname section back; true when it declares exactly these columns, in order.
bool readback_head(std::string_view text, const std::string* names, size_t n);

// Records waiting to be read back together: their text as written and a copy of their cells.
struct readback_batch {
    std::string text;
    std::string cell_bytes;
    std::vector<uint32_t> cell_ends;  // where each cell ends in cell_bytes
    std::vector<uint64_t> rows;       // the row of each record
};

// Adds the cells of a record whose text as written has been appended to the batch's text.
void readback_add(readback_batch& b, const std::string_view* cells, size_t n, uint64_t row);
// Reads the batch back in one go. True when every record gave back its n cells exactly (an empty cell: no value)
// and the text ended with the last record; otherwise row and column name the first cell that did not.
bool readback_check(const readback_batch& b, size_t n, uint64_t& row, size_t& column);
// Empties the batch, keeping its room.
void readback_clear(readback_batch& b);

// Why a reader process has gone.
enum reader_end : uint8_t {
    READER_REPORTED,       // it made its own report (a fatal report of the list reader) and ended with status 1
    READER_OUT_OF_MEMORY,  // it ran out of memory
    READER_KILLED,         // a signal ended it
    READER_LOST,           // it ended in any other way
};

// Reader processes that read batches back, each a copy of this process made once the columns are declared, so
// that several batches are read back at once while the next ones are being made. The scanner keeps its working
// state in globals, so each reader has its own: after the pool is made this process no longer reads back.
class readback_pool {
public:
    // Starts the readers; false (with errno set) when a process or a pipe cannot be made.
    bool open(size_t columns, unsigned readers);
    // Ends the readers and waits for them.
    ~readback_pool();

    // Hands a batch to the next reader; false when that reader has gone.
    bool start(const readback_batch& b);
    // Batches handed over whose answer has not been taken yet.
    size_t in_work() const { return in_work_; }
    // Takes the answer for the oldest batch handed over. 1: every record came back; 0: row and column name the
    // first cell that did not; -1: the reader has gone.
    int wait_oldest(uint64_t& row, size_t& column);
    // Once start or wait_oldest found its reader gone: waits for that reader and tells why it ended (and, for
    // READER_KILLED, by which signal).
    reader_end gone(int& signal);
    // The text of the fatal report that a reader made (READER_REPORTED), for the parent to write.
    const std::string& report() const { return report_; }

private:
    struct reader {
        int pid = -1;
        int to = -1;    // batches to the reader
        int from = -1;  // answers from it
    };
    std::vector<reader> readers_;
    size_t columns_ = 0;
    size_t next_ = 0;    // the reader the next batch goes to
    size_t oldest_ = 0;  // the reader of the oldest batch in work
    size_t in_work_ = 0;
    size_t failed_ = 0;  // the reader that start or wait_oldest found gone
    std::string report_;

    void take_report(const reader& r, uint64_t length);
};
