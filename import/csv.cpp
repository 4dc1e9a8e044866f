// The CSV and TSV reader: a block of input, runs of plain bytes copied at once, quoted cells with doubled quotes.
#include "import/csv.h"

#include "platform/fatal.h"

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <unistd.h>

namespace {

constexpr const char* kModule = "csv";
constexpr size_t BLOCK_SIZE = 1 << 16;

// Reads what the input has ready, up to a block (so that a row is taken as soon as it arrives through a pipe);
// false at the end of the data or on a read error (then the fault is set).
bool fill(csv_reader& r) {
    if (r.at_end) return false;
    r.pos = 0;
    ssize_t got;
    do {
        got = ::read(fileno(r.stream), r.block, BLOCK_SIZE);
    } while (got < 0 && errno == EINTR);
    r.len = got > 0 ? static_cast<size_t>(got) : 0;
    if (got > 0) return true;
    r.at_end = true;
    if (got < 0) {
        r.fault = CSV_READ_ERROR;
        r.fault_errno = errno;
    }
    return false;
}

int next_byte(csv_reader& r) {
    if (r.pos == r.len && !fill(r)) return -1;
    return r.block[r.pos++];
}

int peek_byte(csv_reader& r) {
    if (r.pos == r.len && !fill(r)) return -1;
    return r.block[r.pos];
}

bool start_cell(csv_reader& r) {
    if (r.ncells == r.max_cells) {
        r.fault = CSV_TOO_MANY;
        r.fault_cell = r.ncells;
        return false;
    }
    r.cells[r.ncells++] = {r.used, 0, 0xFF, 0};
    return true;
}

// Appends n bytes to the last cell; false (with the fault set) when the cell would grow beyond max_cell.
bool append(csv_reader& r, const unsigned char* p, size_t n) {
    csv_cell& cell = r.cells[r.ncells - 1];
    if (n > r.max_cell - cell.length) {
        r.fault = CSV_CELL_TOO_LONG;
        r.fault_cell = r.ncells - 1;
        return false;
    }
    std::memcpy(r.text + r.used, p, n);
    r.used += static_cast<uint32_t>(n);
    cell.length += static_cast<uint32_t>(n);
    return true;
}

// Gathers the classes of bytes added to the last cell outside a run.
void classify(csv_reader& r, unsigned char b) {
    if (!r.classes) return;
    csv_cell& cell = r.cells[r.ncells - 1];
    cell.all &= r.classes[b];
    cell.any |= r.classes[b];
}

// Copies bytes into the last cell up to the first byte marked in stop, which is taken and returned (-1 at the
// end of the data, -2 on a fault). Line feeds among the copied bytes are counted.
int copy_run(csv_reader& r, const bool* stop) {
    for (;;) {
        if (r.pos == r.len && !fill(r)) return r.fault ? -2 : -1;
        const unsigned char* p = r.block + r.pos;
        const unsigned char* const end = r.block + r.len;
        const unsigned char* q = p;
        if (r.classes) {  // the cell's classes gathered in the same pass
            csv_cell& cell = r.cells[r.ncells - 1];
            uint8_t all = cell.all, any = cell.any;
            while (q < end && !stop[*q]) {
                all &= r.classes[*q];
                any |= r.classes[*q];
                ++q;
            }
            cell.all = all;
            cell.any = any;
        } else {
            while (q < end && !stop[*q]) ++q;
        }
        if (!append(r, p, static_cast<size_t>(q - p))) return -2;
        r.pos = static_cast<size_t>(q - r.block);
        if (q < end) {
            ++r.pos;
            if (*q == '\n') ++r.line;
            return *q;
        }
    }
}

struct stop_sets {
    bool plain[256];   // ends an unquoted cell: the separator, CR, LF
    bool quoted[256];  // interrupts a quoted cell: the quote, LF (counted)
};

stop_sets make_stops(unsigned char separator) {
    stop_sets s{};
    for (unsigned char c : {static_cast<unsigned char>('\r'), static_cast<unsigned char>('\n'), separator})
        s.plain[c] = true;
    s.quoted[static_cast<unsigned char>('"')] = s.quoted[static_cast<unsigned char>('\n')] = true;
    return s;
}

const stop_sets& stops_for(unsigned char separator) {
    static const stop_sets comma = make_stops(','), tab = make_stops('\t');
    return separator == '\t' ? tab : comma;
}

// Takes the LF of a CR LF line end; the line end itself was counted already for LF.
void end_line(csv_reader& r, int c) {
    if (c == '\r') {
        ++r.line;
        if (peek_byte(r) == '\n') ++r.pos;
    }
}

}  // namespace

void csv_open(csv_reader& r, std::FILE* stream, unsigned char separator, uint32_t max_cell, uint32_t max_cells) {
    r = csv_reader{};
    r.stream = stream;
    r.separator = separator;
    r.max_cell = max_cell;
    r.max_cells = max_cells;
    r.block = static_cast<unsigned char*>(std::malloc(BLOCK_SIZE + 3));  // room for the first bytes put back
    r.text = static_cast<char*>(std::malloc(static_cast<size_t>(max_cell) * max_cells + 1));
    r.cells = static_cast<csv_cell*>(std::calloc(max_cells + 1, sizeof(csv_cell)));
    if (!r.block || !r.text || !r.cells) FATAL("OOPS! Out of memory");
}

void csv_close(csv_reader& r) {
    std::free(r.block);
    std::free(r.text);
    std::free(r.cells);
    r.block = nullptr;
    r.text = nullptr;
    r.cells = nullptr;
}

int csv_read_row(csv_reader& r) {
    if (r.fault) return -1;
    if (!r.started) {
        r.started = true;
        // the marks are looked for in the first three bytes, however the input delivers them
        unsigned char head[3];
        size_t n = 0;
        while (n < 3) {
            if (r.pos == r.len && !fill(r)) break;
            head[n++] = r.block[r.pos++];
        }
        if (r.fault) return -1;
        if (n >= 2 && ((head[0] == 0xFF && head[1] == 0xFE) || (head[0] == 0xFE && head[1] == 0xFF))) {
            r.fault = CSV_UTF16;
            return -1;
        }
        if (!(n == 3 && head[0] == 0xEF && head[1] == 0xBB && head[2] == 0xBF)) {
            // not a byte-order mark: the bytes are data, put back in front of the rest of the block
            if (r.pos >= n) {
                r.pos -= n;
                std::memcpy(r.block + r.pos, head, n);
            } else {
                std::memmove(r.block + n, r.block + r.pos, r.len - r.pos);
                std::memcpy(r.block, head, n);
                r.len = r.len - r.pos + n;
                r.pos = 0;
            }
        }
    }
    const stop_sets& stops = stops_for(r.separator);
    for (;;) {
        r.used = 0;
        r.ncells = 0;
        r.row_line = r.line;
        int c = peek_byte(r);
        if (c < 0) return r.fault ? -1 : 0;
        ++r.row;
        if (c == '\n' || c == '\r') {  // an empty line: no row
            ++r.pos;
            if (c == '\n') ++r.line;
            end_line(r, c);
            continue;
        }
        for (;;) {  // one cell per turn; c is its first byte, not yet taken
            if (!start_cell(r)) return -1;
            if (c == '"') {
                ++r.pos;
                for (;;) {
                    c = copy_run(r, stops.quoted);
                    if (c == -2) return -1;
                    if (c == -1) {
                        r.fault = CSV_UNCLOSED;
                        r.fault_cell = r.ncells - 1;
                        return -1;
                    }
                    if (c == '\n') {
                        const unsigned char lf = '\n';
                        if (!append(r, &lf, 1)) return -1;
                        classify(r, lf);
                        continue;
                    }
                    // a quote: doubled, it stands for itself; otherwise it closes the cell
                    c = next_byte(r);
                    if (c == '"') {
                        const unsigned char q = '"';
                        if (!append(r, &q, 1)) return -1;
                        classify(r, q);
                        continue;
                    }
                    break;
                }
                if (c == '\n') ++r.line;
                if (c >= 0 && c != r.separator && c != '\n' && c != '\r') {
                    r.fault = CSV_AFTER_QUOTE;
                    r.fault_cell = r.ncells - 1;
                    r.fault_byte = static_cast<unsigned char>(c);
                    return -1;
                }
                if (c == -1 && r.fault) return -1;
            } else {
                c = copy_run(r, stops.plain);
                if (c == -2) return -1;
            }
            if (c == r.separator) {
                c = peek_byte(r);
                if (c < 0) {
                    if (r.fault) return -1;
                    if (!start_cell(r)) return -1;  // a separator at the very end: one more, empty cell
                    return 1;
                }
                if (c == '\n' || c == '\r') {  // a separator at the end of a line: one more, empty cell
                    if (!start_cell(r)) return -1;
                    ++r.pos;
                    if (c == '\n') ++r.line;
                    end_line(r, c);
                    return 1;
                }
                continue;
            }
            end_line(r, c);
            return 1;
        }
    }
}
