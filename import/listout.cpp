// Writing values so that the list reader gives back exactly the cell: which bytes go as they are, which as
// escapes, where quotes protect blanks, and how lines continue. Every rule is read off the scanner's own tables.
#include "import/listout.h"

#include "scanner/parse.h"
#include "scanner/xfer.h"

namespace {

// Bytes that a list file in text mode does not deliver as they stand: carriage returns are dropped, 26 ends it.
constexpr unsigned char CARRIAGE_RETURN = '\r';
constexpr unsigned char CTRL_Z = 0x1A;

// Written as it is: the value grammar stores the byte and the file delivers it unchanged.
bool raw_byte(unsigned char b) {
    return table_code(COLLECT_TAGFILL_TABLENO, b) == STORE_CASE && b != CARRIAGE_RETURN && b != CTRL_Z;
}

// Written as a numeric escape: the byte it produces is read again by the value grammar and stored (a NUL would
// come back as its stand-in).
bool escaped_byte(unsigned char b) {
    return b != 0 && table_code(COLLECT_TAGFILL_TABLENO, b) == STORE_CASE;
}

bool literal_escape(unsigned char b) { return table_code(BACKSLASH_TABLENO, b) == LITERAL_CASE; }

bool storable(unsigned char b) { return b == '\n' || raw_byte(b) || literal_escape(b) || escaped_byte(b); }

// Starts a value as it is: the grammar before a value hands it on to the value's own grammar.
bool raw_start(unsigned char b) {
    return raw_byte(b) && table_code(TAGFILL_LINE_TABLENO, b) == TAGFILL_START_CASE;
}

bool tag_name_char(unsigned char b) { return table_code(MACRO_TABLENO, b) == STORE_CASE; }

void append_escape(std::string& out, unsigned char b) {
    static constexpr char HEX[] = "0123456789abcdef";
    if (literal_escape(b)) {
        out += '\\';
        out += static_cast<char>(b);
        return;
    }
    out += "\\x";
    out += HEX[b >> 4];
    out += HEX[b & 15];
}

// One line of a value (no line feed in it): quoted where the first byte would be skipped or the last trimmed.
void append_line(std::string& out, std::string_view line) {
    const auto* bytes = reinterpret_cast<const unsigned char*>(line.data());
    bool open = line.empty() || !raw_start(bytes[0]);
    bool close = line.empty() || trimmed_length(bytes, line.size()) != line.size();
    if (open) out += '"';
    size_t run = 0;  // bytes that go as they are, appended together
    for (size_t i = 0; i < line.size(); ++i) {
        if (raw_byte(bytes[i])) continue;
        out.append(line.data() + run, i - run);
        append_escape(out, bytes[i]);
        run = i + 1;
    }
    out.append(line.data() + run, line.size() - run);
    if (close) out += '"';
}

}  // namespace

cell_check check_cell(std::string_view cell) {
    cell_check result;
    const auto* bytes = reinterpret_cast<const unsigned char*>(cell.data());
    const size_t n = cell.size();
    if (n > MAX_VALUE) {
        result.fault = CELL_TOO_LONG;
        result.at = MAX_VALUE;
        return result;
    }
    for (size_t i = 0; i < n; ++i) {
        if (!storable(bytes[i])) {
            result.fault = CELL_BYTE;
            result.at = i;
            return result;
        }
    }
    // A letter line that takes a value of several lines ends after the value, trimmed as a value is.
    const bool several_lines = cell.find_first_of("\n\f") != std::string_view::npos;
    if (several_lines && trimmed_length(bytes, n) != n) {
        result.fault = CELL_TRIMMED;
        result.at = n - 1;
        return result;
    }
    // A letter resolves the references in a value: an opening character, tag-name characters and the closing
    // character. An empty name matches no tag and stays as written.
    for (size_t i = 0; i < n; ++i) {
        if (table_code(RESOLVE_TAGFILL_TABLENO, bytes[i]) != TAGREF_CASE) continue;
        size_t j = i + 1;
        while (j < n && tag_name_char(bytes[j])) ++j;
        if (j < n && j > i + 1 && table_code(MACRO_TABLENO, bytes[j]) == TAGREF_END_CASE) {
            result.fault = CELL_TAGREF;
            result.at = i;
            result.length = j + 1 - i;
            return result;
        }
        i = j - 1;
    }
    return result;
}

name_check header_name(std::string_view header, std::string& name) {
    name_check result;
    size_t from = 0, to = header.size();
    while (from < to && header[from] == ' ') ++from;
    while (to > from && header[to - 1] == ' ') --to;
    name.assign(header.substr(from, to - from));
    if (name.empty()) {
        result.fault = NAME_EMPTY;
        return result;
    }
    for (size_t i = 0; i < name.size(); ++i) {
        if (name[i] == ' ') name[i] = '_';
        auto b = static_cast<unsigned char>(name[i]);
        if (!tag_name_char(b) || table_code(COLLECT_TOKEN_TABLENO, b) != STORE_CASE) {
            result.fault = NAME_BAD_CHAR;
            result.at = from + i;
            return result;
        }
    }
    if (name.back() == '?') {
        result.fault = NAME_OPTIONAL;
        result.at = to - 1;
    } else if (name.size() > MAX_NAME) {
        result.fault = NAME_TOO_LONG;
    }
    return result;
}

bool needs_named_field(std::string_view cell) { return !cell.empty() && cell[0] == '='; }

void append_value(std::string& out, std::string_view cell) {
    if (cell.empty()) {
        out += '\n';
        return;
    }
    out += ' ';
    for (;;) {
        size_t lf = cell.find('\n');
        if (lf == std::string_view::npos) {
            append_line(out, cell);
            out += '\n';
            return;
        }
        append_line(out, cell.substr(0, lf));
        out += "\\\n";
        cell.remove_prefix(lf + 1);
    }
}

void append_head(std::string& out, const std::string* names, size_t n) {
    out += ".tagname.\n";
    for (size_t i = 0; i < n; ++i) {
        out += names[i];
        out += " =\n";
    }
    out += ".tagfill.\n";
}

void append_record(std::string& out, const std::string_view* cells, const std::string* names, size_t n) {
    bool named = false;
    for (size_t i = 0; i < n && !named; ++i) named = needs_named_field(cells[i]);
    for (size_t i = 0; i < n; ++i) {
        if (named) {
            out += names[i];
            out += ' ';
        }
        out += '=';
        append_value(out, cells[i]);
    }
    out += "==\n";
}
