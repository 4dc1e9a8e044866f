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

// One record read back on its own: the first column whose value is not the cell, or n when all came back.
size_t readback_record(std::string_view text, const std::string_view* cells, size_t n);

// A second thread that reads batches back, in the order given, while the next ones are being made. Once it
// runs, only it touches the scanner's working state (the store, the table stack, the tag table); the tables are
// only read, by both threads.
class readback_thread {
public:
    explicit readback_thread(size_t columns);
    ~readback_thread();
    readback_thread(const readback_thread&) = delete;
    readback_thread& operator=(const readback_thread&) = delete;

    // Queues a batch; it must stay untouched until wait_oldest has returned it.
    void start(const readback_batch* b);
    // Batches queued and not yet waited for.
    size_t in_work() const;
    // Waits for the oldest batch queued; as readback_check.
    bool wait_oldest(uint64_t& row, size_t& column);

private:
    void run();
    struct state;
    state* s_;
};
