// Writing values so that the list reader gives back exactly the cell: which bytes go as they are, which as
// escapes, where quotes protect blanks, and how lines continue. Every rule is read off the scanner's own tables.
#include "import/listout.h"

#include "import/plain.h"
#include "scanner/parse.h"
#include "scanner/xfer.h"

namespace {

// Bytes that a list file in text mode does not deliver as they stand: carriage returns are dropped, 26 ends it.
constexpr unsigned char CARRIAGE_RETURN = '\r';
constexpr unsigned char CTRL_Z = 0x1A;

// What each byte is to a value, read off the tables once.
enum : uint8_t {
    STORABLE = 1,     // a value can hold it
    RAW = 2,          // written as it is: the value grammar stores it and the file delivers it unchanged
    RAW_START = 4,    // written as it is at the start of a line, too: the grammar before a value hands it on
    TAGREF_OPEN = 8,  // opens a tag reference when a letter resolves the value
    NAME_CHAR = 16,   // a tag-name character
    LINE_BREAK = 32,  // a letter breaks its line at it and indents the next
    LINE_FEED = 64,   // ends a line of the value as written
};

struct byte_classes {
    uint8_t of[256];
    byte_classes() {
        for (int b = 0; b < 256; ++b) {
            const auto c = static_cast<unsigned char>(b);
            const bool stored = table_code(COLLECT_TAGFILL_TABLENO, c) == STORE_CASE;
            const bool raw = stored && c != CARRIAGE_RETURN && c != CTRL_Z;
            // an escape gives a NUL as its stand-in, and the byte it gives is read again by the value grammar
            const bool escaped = c != 0 && stored;
            const bool literal = table_code(BACKSLASH_TABLENO, c) == LITERAL_CASE;
            uint8_t k = 0;
            if (c == '\n' || raw || literal || escaped) k |= STORABLE;
            if (raw) k |= RAW;
            if (raw && table_code(TAGFILL_LINE_TABLENO, c) == TAGFILL_START_CASE) k |= RAW_START;
            if (table_code(RESOLVE_TAGFILL_TABLENO, c) == TAGREF_CASE) k |= TAGREF_OPEN;
            if (table_code(MACRO_TABLENO, c) == STORE_CASE) k |= NAME_CHAR;
            if (c == '\n' || c == '\f') k |= LINE_BREAK;
            if (c == '\n') k |= LINE_FEED;
            of[b] = k;
        }
    }
};

// Built on first use, after the scanner's tables.
const uint8_t* classes() {
    static const byte_classes table;
    return table.of;
}

bool literal_escape(unsigned char b) { return table_code(BACKSLASH_TABLENO, b) == LITERAL_CASE; }

bool tag_name_char(unsigned char b) { return classes()[b] & NAME_CHAR; }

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
// all_raw: every byte is known to go as it is.
void append_line(std::string& out, std::string_view line, bool all_raw) {
    const auto* bytes = reinterpret_cast<const unsigned char*>(line.data());
    const uint8_t* const k = classes();
    bool open = line.empty() || !(k[bytes[0]] & RAW_START);
    bool close = line.empty() || trimmed_length(bytes, line.size()) != line.size();
    if (open) out += '"';
    if (all_raw) {
        out += line;
        if (close) out += '"';
        return;
    }
    size_t run = 0;  // bytes that go as they are, appended together
    for (size_t i = 0; i < line.size(); ++i) {
        if (k[bytes[i]] & RAW) continue;
        out.append(line.data() + run, i - run);
        append_escape(out, bytes[i]);
        run = i + 1;
    }
    out.append(line.data() + run, line.size() - run);
    if (close) out += '"';
}

}  // namespace

const uint8_t* value_classes() { return classes(); }

cell_check check_cell(std::string_view cell, const std::string* names, size_t n) {
    const auto* bytes = reinterpret_cast<const unsigned char*>(cell.data());
    const uint8_t* const k = classes();
    uint8_t all = 0xFF, any = 0;
    for (size_t i = 0; i < cell.size(); ++i) {
        all &= k[bytes[i]];
        any |= k[bytes[i]];
    }
    return check_classified_cell(cell, all, any, names, n);
}

cell_check check_classified_cell(std::string_view cell, uint8_t all, uint8_t any, const std::string* names,
                                 size_t ncolumns) {
    cell_check result;
    const auto* bytes = reinterpret_cast<const unsigned char*>(cell.data());
    const size_t n = cell.size();
    if (n > MAX_VALUE) {
        result.fault = CELL_TOO_LONG;
        result.at = MAX_VALUE;
        return result;
    }
    const uint8_t* const k = classes();
    result.all = all;
    result.any = any;
    if (!(all & STORABLE)) {
        result.fault = CELL_BYTE;
        while (k[bytes[result.at]] & STORABLE) ++result.at;
        return result;
    }
    // A letter line that takes a value of several lines ends after the value, trimmed as a value is.
    result.trimmed = (any & LINE_BREAK) && trimmed_length(bytes, n) != n;
    if (!(any & TAGREF_OPEN)) return result;
    // A letter resolves the references in a value: an opening character, tag-name characters and the closing
    // character. A name that is no tag stays as written, unless it is optional: then the letter's line is left
    // out. An empty name matches no tag and stays as written.
    for (size_t i = 0; i < n; ++i) {
        if (!(k[bytes[i]] & TAGREF_OPEN)) continue;
        size_t j = i + 1;
        while (j < n && (k[bytes[j]] & NAME_CHAR)) ++j;
        if (j < n && j > i + 1 && table_code(MACRO_TABLENO, bytes[j]) == TAGREF_END_CASE) {
            const std::string_view name = cell.substr(i + 1, j - i - 1);
            bool taken = name.back() == '?';
            for (size_t c = 0; c < ncolumns && !taken; ++c) taken = same_tag_name(name, names[c]);
            if (taken) {
                result.fault = CELL_TAGREF;
                result.at = i;
                result.length = j + 1 - i;
                return result;
            }
            i = j;
            continue;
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
    const std::string_view given = header.substr(from, to - from);
    name.clear();
    if (given.empty()) {
        result.fault = NAME_EMPTY;
        return result;
    }
    bool ascii = true;
    for (char c : given) ascii = ascii && static_cast<unsigned char>(c) < 0x80;
    if (ascii) {
        name.assign(given);
    } else if (const plain_fault f = append_plain_ascii(name, given, result.error)) {
        result.fault = f == PLAIN_OUT_OF_MEMORY ? NAME_OUT_OF_MEMORY : NAME_NO_TRANSFORM;
        return result;
    }
    if (name.empty()) name = "_";  // marks alone
    for (char& c : name) {
        auto b = static_cast<unsigned char>(c);
        if (!tag_name_char(b) || table_code(COLLECT_TOKEN_TABLENO, b) != STORE_CASE) c = '_';
    }
    if (name.back() == '?') name.back() = '_';
    result.renamed = name != given;
    if (name.size() > MAX_NAME) result.fault = NAME_TOO_LONG;
    return result;
}

bool same_tag_name(std::string_view a, std::string_view b) {
    if (a.size() != b.size()) return false;
    for (size_t i = 0; i < a.size(); ++i) {
        char x = a[i], y = b[i];
        if (x >= 'A' && x <= 'Z') x = static_cast<char>(x - 'A' + 'a');
        if (y >= 'A' && y <= 'Z') y = static_cast<char>(y - 'A' + 'a');
        if (x != y) return false;
    }
    return true;
}

bool needs_named_field(std::string_view cell) { return !cell.empty() && cell[0] == '='; }

void append_value(std::string& out, std::string_view cell, const cell_check& check) {
    if (cell.empty()) {
        out += '\n';
        return;
    }
    out += ' ';
    if (!(check.any & LINE_FEED)) {
        append_line(out, cell, check.all & RAW);
        out += '\n';
        return;
    }
    for (;;) {
        size_t lf = cell.find('\n');
        if (lf == std::string_view::npos) {
            append_line(out, cell, false);
            out += '\n';
            return;
        }
        append_line(out, cell.substr(0, lf), false);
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

void append_record(std::string& out, const std::string_view* cells, const cell_check* checks,
                   const std::string* names, size_t n) {
    bool named = false;
    for (size_t i = 0; i < n && !named; ++i) named = needs_named_field(cells[i]);
    for (size_t i = 0; i < n; ++i) {
        if (named) {
            out += names[i];
            out += ' ';
        }
        out += '=';
        append_value(out, cells[i], checks[i]);
    }
    out += "==\n";
}
