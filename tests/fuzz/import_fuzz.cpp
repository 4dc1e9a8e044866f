// libFuzzer target for brimox-import's reader and writer: the rows of a CSV or TSV text are read; every row of
// three cells that the checks accept (with the byte classes gathered while reading, which must agree with a pass
// over the cell) is written as a record and must come back exactly from the list reader; every refusal must name
// what it says (a reference only when it names a column or is optional); and every row, written again as CSV,
// must read back as the same cells.
//
// Input: byte 0 selects the separator (even: comma, odd: tab); the rest is the file's content after a header of
// three columns.
#include "fuzz_support.h"
#include "import/csv.h"
#include "import/listout.h"
#include "import/readback.h"
#include "../readback_record.h"

#include <cstdio>
#include <string>
#include <vector>

namespace {

using fuzz::program_ended;

const fuzz::memory_file input_file("import_fuzz");
const fuzz::memory_file again_file("import_fuzz_again");
const std::string names[] = {"IDCode", "a", "b"};

[[noreturn]] void broken(const char* what, std::string_view cell) {
    std::fprintf(stderr, "import_fuzz: %s (cell of %zu bytes)\n", what, cell.size());
    std::abort();
}

// The rows of the file, or why it could not be read.
std::vector<std::vector<std::string>> read_rows(const fuzz::memory_file& file, unsigned char separator,
                                                csv_fault& fault) {
    std::vector<std::vector<std::string>> rows;
    std::FILE* f = std::fopen(file.path.c_str(), "rb");
    if (!f) std::abort();
    csv_reader r;
    csv_open(r, f, separator, static_cast<uint32_t>(MAX_VALUE), 3);
    r.classes = value_classes();
    int got;
    while ((got = csv_read_row(r)) > 0) {
        rows.emplace_back();
        for (uint32_t i = 0; i < r.ncells; ++i) {
            std::string_view cell = csv_cell_text(r, i);
            // the classes gathered while reading give the check what a pass over the cell gives it
            cell_check gathered = check_classified_cell(cell, r.cells[i].all, r.cells[i].any, names, 3);
            cell_check passed = check_cell(cell, names, 3);
            if (gathered.fault != passed.fault || gathered.at != passed.at || gathered.all != passed.all ||
                gathered.any != passed.any || gathered.trimmed != passed.trimmed)
                broken("the classes gathered while reading differ", cell);
            rows.back().emplace_back(cell);
        }
    }
    fault = got < 0 ? r.fault : CSV_OK;
    csv_close(r);
    std::fclose(f);
    return rows;
}

std::string as_csv(const std::vector<std::vector<std::string>>& rows, char separator) {
    std::string out;
    for (const auto& row : rows) {
        for (size_t i = 0; i < row.size(); ++i) {
            if (i) out += separator;
            const std::string& cell = row[i];
            // quoted where it must be, and where the start of the file would be taken for a byte-order mark
            if (cell.empty() || cell.find_first_of(std::string("\"\r\n") + separator) != std::string::npos ||
                cell.rfind("\xEF\xBB\xBF", 0) == 0 || cell.rfind("\xFE\xFF", 0) == 0 || cell.rfind("\xFF\xFE", 0) == 0) {
                out += '"';
                for (char c : cell) out += c == '"' ? std::string("\"\"") : std::string(1, c);
                out += '"';
            } else {
                out += cell;
            }
        }
        out += "\r\n";
    }
    return out;
}

void check_row(const std::vector<std::string>& row) {
    if (row.size() != 3) return;
    std::string_view cells[3];
    cell_check checks[3];
    bool accepted = true;
    for (int i = 0; i < 3; ++i) {
        cells[i] = row[static_cast<size_t>(i)];
        checks[i] = check_cell(cells[i], names, 3);
        const cell_check& c = checks[i];
        if (c.fault == CELL_BYTE && cells[i][c.at] != '\0' && cells[i][c.at] != '\xff')
            broken("a byte refused that a value holds", cells[i]);
        if (c.fault == CELL_TAGREF) {
            if (cells[i][c.at] != '<' || cells[i][c.at + c.length - 1] != '>')
                broken("a reference named where there is none", cells[i]);
            // a reference is refused when a letter takes it: it names a column, or it is optional
            const std::string_view name = cells[i].substr(c.at + 1, c.length - 2);
            bool taken = name.back() == '?';
            for (const std::string& column : names) taken = taken || same_tag_name(name, column);
            if (!taken) broken("a reference refused that a letter prints as it is", cells[i]);
        }
        if (c.fault == CELL_TOO_LONG && cells[i].size() <= MAX_VALUE) broken("a short cell refused", cells[i]);
        accepted = accepted && c.fault == CELL_OK;
    }
    if (!accepted) return;
    std::string text;
    append_record(text, cells, checks, names, 3);
    if (readback_record(text, cells, 3) != 3) broken("a record does not come back", text);
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    fuzz::start_program(true);
    std::string head;
    append_head(head, names, 3);
    if (!readback_head(head, names, 3)) std::abort();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size == 0) return 0;
    const unsigned char separator = data[0] % 2 ? '\t' : ',';
    input_file.write(data + 1, size - 1);
    try {
        csv_fault fault;
        std::vector<std::vector<std::string>> rows = read_rows(input_file, separator, fault);
        for (const auto& row : rows) check_row(row);
        // the rows read, written again as CSV, read back the same (a row of one empty cell is quoted, so that it
        // is not taken for an empty line)
        const std::string again = as_csv(rows, static_cast<char>(separator));
        again_file.write(again.data(), again.size());
        csv_fault fault_again;
        if (read_rows(again_file, separator, fault_again) != rows || fault_again != CSV_OK)
            broken("rows written as CSV do not read back", again);
    } catch (const program_ended&) {
        broken("a fatal report", "");
    }
    return 0;
}
