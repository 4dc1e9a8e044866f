// Reading what was written back through the program's own address-list reader, to prove it comes back exactly.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

// Builds the scanner's tables and the reader's state tables, and empties the tag table.
void readback_init();

// Reads the tagname section back; true when it declares exactly these columns, in order.
bool readback_head(std::string_view text, const std::string* names, size_t n);

// Reads one record back; the number of the first column whose value is not the cell (an empty cell: no value),
// or n when every column came back exactly and the record ended the text.
size_t readback_record(std::string_view text, const std::string_view* cells, size_t n);
