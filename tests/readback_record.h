// One record read back through a batch of its own, for the tests of the importer's read-back.
#pragma once

#include "import/readback.h"

#include <cstddef>
#include <cstdint>
#include <string_view>

// The first column whose value is not the cell, or n when all came back.
inline size_t readback_record(std::string_view text, const std::string_view* cells, size_t n) {
    readback_batch b;
    b.text = text;
    readback_add(b, cells, n, 1);
    uint64_t row = 0;
    size_t column = 0;
    return readback_check(b, n, row, column) ? n : column;
}
