// The letter checker: a template's references, escapes, columns and line room, read as the letter scanner reads
// them, and the fields of an address list.
#include "cli/check.h"

#include "platform/utf8.h"

#include "input/getter.h"
#include "input/makesup.h"
#include "input/sparse.h"
#include "platform/fatal.h"
#include "platform/files.h"
#include "scanner/c.h"
#include "scanner/typedef.h"

#include <algorithm>
#include <bit>
#include <cerrno>
#include <cstring>
#include <span>

namespace {

// The characters of a field name in a reference: letters, digits, '$', '-', '_' and '?'.
constexpr bool is_name_char(unsigned char c) {
    return (c >= '0' && c <= '9') || (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || c == '$' || c == '-' ||
           c == '_' || c == '?';
}

constexpr char lower_ascii(char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; }

std::string lowered(std::string_view s) {
    std::string out(s);
    for (char& c : out) c = lower_ascii(c);
    return out;
}

// The edits (a character put in, left out, changed, or two neighbours swapped) that make a into b.
size_t edit_distance(std::string_view a, std::string_view b) {
    std::vector<size_t> before(b.size() + 1), row(b.size() + 1), now(b.size() + 1);
    for (size_t j = 0; j <= b.size(); ++j) row[j] = j;
    for (size_t i = 1; i <= a.size(); ++i) {
        now[0] = i;
        for (size_t j = 1; j <= b.size(); ++j) {
            const size_t change = row[j - 1] + (a[i - 1] == b[j - 1] ? 0 : 1);
            now[j] = std::min({row[j] + 1, now[j - 1] + 1, change});
            if (i > 1 && j > 1 && a[i - 1] == b[j - 2] && a[i - 2] == b[j - 1])
                now[j] = std::min(now[j], before[j - 2] + 1);
        }
        before.swap(row);
        row.swap(now);
    }
    return row[b.size()];
}

// The field of the list closest to the name (in lower case), when one is near enough to be the one meant.
const std::string* closest_field(const std::string& name, const list_fields& fields) {
    const std::string* best = nullptr;
    size_t best_distance = std::max<size_t>(1, (name.size() + 2) / 3) + 1;
    for (const auto& [field, spelling] : fields.spelling) {
        const size_t d = edit_distance(name, field);
        if (d < best_distance) {
            best_distance = d;
            best = &spelling;
        }
    }
    return best;
}

// What a letter line of the template will hold: its bytes at most (the longest value of each reference counted),
// and the column its plain text reaches (references not counted: their width is not known).
struct line_state {
    size_t bytes = 0;
    size_t column = 0;
};

constexpr size_t LETTER_LINE_ROOM = MAXBUFFER - 1;  // the line's bytes with its line end; one more for the end mark
constexpr size_t DATE_WIDTH = 29;                    // the longest date \W gives: "Wednesday, September 30, 2026"

class letter_checker {
public:
    letter_checker(const std::string& name, const list_fields& fields, std::vector<finding>& out)
        : name_(name), fields_(fields), out_(out) {}

    void check_line(std::string_view line, uint32_t number) {
        line_ = line;
        number_ = number;
        state_ = {};
        widest_ = 0;
        size_t i = 0;
        while (i < line.size()) {
            const auto c = static_cast<unsigned char>(line[i]);
            if (c == '\\') {
                if (!escape(i)) break;
            } else if (c == '<') {
                reference(i);
            } else if (c >= 0x80 && !fields_.bytes && utf8_length_at(line, i) > 1) {
                // A character of several bytes: its display width in columns.
                size_t at = i;
                const int w = display_width(utf8_next(line, &at));
                state_.bytes += at - i;
                state_.column += static_cast<size_t>(w);
                i = at;
            } else {
                plain(c);
                ++i;
            }
        }
        end_output_line();
        if (widest_ + 1 > LETTER_LINE_ROOM)
            add(0, "this line can take " + std::to_string(widest_ + 1) + " bytes in a letter, more than the " +
                       std::to_string(LETTER_LINE_ROOM) + " a letter line has room for");
    }

private:
    void add(size_t at, std::string text) {
        out_.push_back({name_, number_, static_cast<uint32_t>(at + 1), std::move(text), std::string(line_)});
    }

    void plain(unsigned char c) {
        if (c == '\f') return end_output_line();
        ++state_.bytes;
        state_.column = c == '\t' ? state_.column + 8 - state_.column % 8 : state_.column + 1;
    }

    void end_output_line() {
        widest_ = std::max(widest_, state_.bytes);
        state_ = {};
    }

    // The digits of a number escape from `from`: how many were read, and the value.
    size_t digits(size_t from, size_t budget, unsigned radix, uint32_t* value) const {
        size_t n = 0;
        *value = 0;
        while (n < budget && from + n < line_.size()) {
            const char d = line_[from + n];
            unsigned v;
            if (d >= '0' && d <= '9') v = static_cast<unsigned>(d - '0');
            else if (d >= 'a' && d <= 'f') v = static_cast<unsigned>(d - 'a' + 10);
            else if (d >= 'A' && d <= 'F') v = static_cast<unsigned>(d - 'A' + 10);
            else break;
            if (v >= radix) break;
            *value = *value * radix + v;
            ++n;
        }
        return n;
    }

    // The escape at i; moves i past it. False when the rest of the line is not letter text (a comment, a prompt).
    bool escape(size_t& i) {
        if (i + 1 >= line_.size()) {
            add(i, "\\ at the end of a line is not an escape: the backslash is dropped");
            ++i;
            return true;
        }
        const char e = line_[i + 1];
        switch (e) {
        case '\\':
        case '<': plain(static_cast<unsigned char>(e)); i += 2; return true;
        case '/': return false;
        case 'P': state_ = {}; return false;
        case 'D':
        case 'W':
            state_.bytes = state_.column = DATE_WIDTH;
            i += 2;
            return true;
        case 'n':
        case 'f': end_output_line(); i += 2; return true;
        case 't': plain('\t'); i += 2; return true;
        case 'a': case 'b': case 'e': case 'r': case 'v': ++state_.bytes; i += 2; return true;
        case 'c': column(i); return true;
        default: break;
        }
        unsigned radix = 0;
        size_t budget = 0, from = i + 2;
        if (e >= '0' && e <= '7') radix = 8, budget = 3, from = i + 1;
        else if (e == 'o') radix = 8, budget = 3;
        else if (e == 'd') radix = 10, budget = 3;
        else if (e == 'x') radix = 16, budget = 2;
        else if (e == 'B') radix = 2, budget = 8;
        if (radix == 0) {
            add(i, std::string("\\") + e + " is not an escape: the backslash is dropped");
            ++i;  // the character is read as itself
            return true;
        }
        uint32_t value = 0;
        const size_t n = digits(from, budget, radix, &value);
        const std::string written(line_.substr(i, from + n - i));
        if ((value & 0xFF) == 0)
            add(i, n == 0 ? written + " without digits gives a NUL byte" : written + " gives a NUL byte");
        plain(static_cast<unsigned char>(value & 0xFF));
        i = from + n;
        return true;
    }

    void column(size_t& i) {
        uint32_t value = 0;
        const size_t n = digits(i + 2, 3, 10, &value);
        for (size_t k = i + 2; k < i + 2 + n; ++k)
            if (line_[k] < '0' || line_[k] > '9') value = 0;
        const std::string written(line_.substr(i, 2 + n));
        if (value == 0) {
            add(i, written + ": a column escape needs a column 1..999");
        } else {
            const size_t target = value - 1;
            if (state_.column > target)
                add(i, written + " goes back to column " + std::to_string(value) +
                           ", left of the text before it: what stands from there on is cut");
            state_.bytes = state_.column = target;
        }
        i += 2 + n;
    }

    // A '<' at i: a reference when field name characters and '>' follow, else plain text.
    void reference(size_t& i) {
        size_t j = i + 1;
        while (j < line_.size() && is_name_char(static_cast<unsigned char>(line_[j]))) ++j;
        if (j < line_.size() && line_[j] == '>' && j > i + 1) {
            std::string_view name = line_.substr(i + 1, j - i - 1);
            const bool optional = name.back() == '?';
            if (optional) name.remove_suffix(1);
            const std::string key = lowered(name);
            const auto found = fields_.longest.find(key);
            if (found != fields_.longest.end()) {
                state_.bytes += found->second;
            } else if (fields_.known) {
                std::string text = "<" + std::string(name) + (optional ? "?>" : ">") + " names no field of the list";
                if (optional) text += ": its line is left out of every letter";
                if (const std::string* near = closest_field(key, fields_))
                    text += "; did you mean <" + *near + (optional ? "?>" : ">") + "?";
                add(i, std::move(text));
            }
            i = j + 1;
            return;
        }
        if (j > i + 1 && line_.find('>', j) == std::string_view::npos)
            add(i, std::string(line_.substr(i, j - i)) + " is not closed on its line: it is written as it stands");
        for (; i < j; ++i) plain(static_cast<unsigned char>(line_[i]));
    }

    const std::string& name_;
    const list_fields& fields_;
    std::vector<finding>& out_;
    std::string_view line_;
    uint32_t number_ = 0;
    line_state state_;
    size_t widest_ = 0;
};

}  // namespace

void note_tag_table(list_fields& fields) {
    for (const tag_record& t : std::span(tags.a, tags.len)) {
        if (!t.tagname) continue;
        std::string key = lowered(t.tagname.get());
        const size_t length = t.fill_plain ? t.fill_plain - 1 : t.tagfill ? std::strlen(t.tagfill.get()) : 0;
        size_t& longest = fields.longest[key];
        longest = std::max(longest, length);
        fields.spelling.try_emplace(std::move(key), t.tagname.get());
    }
}

uint32_t line_before(const getter* g) {
    uint32_t n = g->lineno;
    if (g->charno == 0xFFFF && n > 1) --n;
    return n;
}

list_place place_of(const getter* g) {
    list_place at;
    if (g->kind != FILER || g->file.replay) return at;
    if (!g->file.buffer || g->curp < g->file.buffer) {
        at.offset = 0;  // nothing read yet
        return at;
    }
    int64_t index = g->curp - g->file.buffer;
    if (g->_save != 0 && index > 0) --index;  // the character pushed back is still to be read
    at.offset = g->file.tell;
    at.skip = static_cast<uint32_t>(index);
    at.line = g->lineno;
    at.mid_line = g->charno != 0xFFFF && g->charno != 0;
    return at;
}

void find_unclosed_person(const char* datafile, list_place at, std::vector<finding>& out) {
    if (at.offset < 0) return;
    file_identity id{};
    std::string text;
    if (!identify_file(datafile, &id) || !id.regular_file) return;
    std::FILE* f = std::fopen(datafile, "rbe");
    if (!f) return;
    if (std::fseek(f, at.offset, SEEK_SET) == 0) {
        char block[4096];
        size_t n;
        while ((n = std::fread(block, 1, sizeof block, f)) > 0) text.append(block, n);
    }
    std::fclose(f);
    // The characters of the block read before the place; the block's carriage returns were not among them.
    size_t from = 0;
    for (uint32_t left = at.skip; left > 0 && from < text.size(); ++from)
        if (text[from] != '\r') --left;
    for (uint32_t number = at.line; from < text.size(); ++number) {
        size_t end = text.find('\n', from);
        if (end == std::string::npos) end = text.size();
        const std::string_view line = std::string_view(text).substr(from, end - from);
        from = end + 1;
        const size_t first = line.find_first_not_of(" \t\r\f\x1a");
        if (first == std::string_view::npos || line.substr(first).starts_with("\\/")) continue;
        if (number == at.line && at.mid_line) continue;  // the rest of the line of the last "=="
        out.push_back({datafile, number, static_cast<uint32_t>(first + 1),
                       "the person at line " + std::to_string(number) + " is not closed and is not merged",
                       std::string(line)});
        return;
    }
}

bool values_are_utf8() {
    // Only the values written since the last look: the others were valid then and are the same bytes now, and
    // the reader need not mark a value of ASCII alone from now on. The marks are read eight at a time.
    tag_fills_ascii_unmarked = true;
    static_assert(MAXTAGS % 8 == 0);
    for (int at = 0; at < MAXTAGS; at += 8) {
        uint64_t marks;
        std::memcpy(&marks, tag_fills_changed + at, sizeof marks);
        for (; marks != 0; marks &= marks - 1) {
            const tag_record& t = tags.a[at + std::countr_zero(marks) / 8];
            if (!t.tagfill) continue;
            const char* v = t.tagfill.get();
            const std::string_view value(v, t.fill_plain ? t.fill_plain - 1 : std::strlen(v));
            if (utf8_invalid_at(value) != std::string_view::npos) return false;
        }
    }
    std::memset(tag_fills_changed, 0, sizeof tag_fills_changed);
    return true;
}

void report_value_not_utf8(const getter* g, const char* datafile) {
    std::string text;
    finding f;
    if (read_whole_file(datafile, &text) && find_invalid_utf8(text, datafile, &f)) {
        write_finding(f, "error");
        program_exit(1);
    }
    // The bytes came from an escape, or the list cannot be read again: the field and the line say where.
    const char* field = "";
    for (const tag_record& t : std::span(tags.a, tags.len))
        if (t.tagfill && utf8_invalid_at(t.tagfill.get()) != std::string_view::npos) field = t.tagname.get();
    std::fputs("brimox: ", stderr);
    put_shown(stderr, datafile);
    std::fprintf(stderr, ":%lu: error: the value of ", static_cast<unsigned long>(line_before(g)));
    put_shown(stderr, field);
    std::fputs(" in the person that ends here is not valid UTF-8 (--bytes takes the text as bytes)\n", stderr);
    program_exit(1);
}

void read_list_fields(const char* datafile, bool force, bool bytes, list_fields& fields, std::vector<finding>& out) {
    getter_ptr data;
    {
        input_place place(datafile);
        data.reset(getter_open_file(datafile));
    }
    sparse_rec r{};
    r.getter_ = data.get();
    r.suptab = force ? FORCED_START_SUPTAB : FREE_TAGFILL_SUPTAB;
    r.force = force;
    // The longest value of each slot's field, found by the slot's name once while the name stays.
    const char* slot_name[MAXTAGS] = {};
    size_t* slot_longest[MAXTAGS] = {};
    list_place closed = place_of(data.get());
    fields.known = true;
    for (;;) {
        {
            input_place place(datafile, &r.item_line);
            sparse_read(r);
        }
        if (r.retval != EQUALS_EQUALS_SUP) {
            if (r.retval == DATA_DEFINE_EOF_SUP || r.retval == TAGFILL_EOF_SUP || r.retval == TAGNAME_EOF_SUP) break;
            report_syntax_error(data.get(), "this is not an address list");
        }
        closed = place_of(data.get());
        if (!bytes && !values_are_utf8()) report_value_not_utf8(data.get(), datafile);
        for (int s = 0; s < MAXTAGS; ++s) {
            const tag_record& t = tags.a[s];
            if (!t.tagname || !t.tagfill) continue;
            if (t.tagname.get() != slot_name[s]) {
                slot_name[s] = t.tagname.get();
                std::string key = lowered(t.tagname.get());
                slot_longest[s] = &fields.longest[key];
                fields.spelling.try_emplace(std::move(key), t.tagname.get());
            }
            const size_t length = t.fill_plain ? t.fill_plain - 1 : std::strlen(t.tagfill.get());
            *slot_longest[s] = std::max(*slot_longest[s], length);
        }
    }
    data.reset();
    note_tag_table(fields);
    find_unclosed_person(datafile, closed, out);
}

void check_letter(std::string_view text, const std::string& name, const list_fields& fields,
                  std::vector<finding>& out) {
    letter_checker checker(name, fields, out);
    uint32_t number = 1;
    for (size_t at = 0; at < text.size(); ++number) {
        size_t end = text.find('\n', at);
        if (end == std::string_view::npos) end = text.size();
        checker.check_line(text.substr(at, end - at), number);
        at = end + 1;
    }
}

namespace {

// The columns of the shown text before a caret: characters by their display width when the text is UTF-8.
size_t caret_column(std::string_view before) {
    if (utf8_invalid_at(before) != std::string_view::npos) return shown_width(before);
    size_t width = 0;
    for (size_t at = 0; at < before.size();) {
        const size_t from = at;
        const char32_t c = utf8_next(before, &at);
        width += c < 0x80 ? shown_width(before.substr(from, 1)) : static_cast<size_t>(display_width(c));
    }
    return width;
}

}  // namespace

void write_finding(const finding& f, const char* kind) {
    std::fputs("brimox: ", stderr);
    put_shown(stderr, f.file);
    std::fprintf(stderr, ":%lu:%lu: %s: ", static_cast<unsigned long>(f.line), static_cast<unsigned long>(f.column),
                 kind);
    put_shown(stderr, f.text);
    std::fputs("\n    ", stderr);
    put_shown(stderr, f.line_text);
    std::fputs("\n    ", stderr);
    for (size_t k = caret_column(std::string_view(f.line_text).substr(0, f.column - 1)); k > 0; --k)
        std::fputc(' ', stderr);
    std::fputs("^\n", stderr);
}

bool find_invalid_utf8(std::string_view text, const std::string& name, finding* f) {
    const size_t bad = utf8_invalid_at(text);
    if (bad == std::string_view::npos) return false;
    const size_t start = text.rfind('\n', bad) == std::string_view::npos ? 0 : text.rfind('\n', bad) + 1;
    size_t end = text.find('\n', bad);
    if (end == std::string_view::npos) end = text.size();
    uint32_t line = 1;
    for (size_t k = 0; k < start; ++k) line += text[k] == '\n';
    *f = {name, line, static_cast<uint32_t>(bad - start + 1), "not valid UTF-8 (--bytes takes the text as bytes)",
          std::string(text.substr(start, end - start))};
    return true;
}
