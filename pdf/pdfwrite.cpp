// The PDF module: lays letters out in a monospaced font's fixed columns on cairo's PDF surface, one row per line.
#include "pdf/api.h"

#include <cairo-pdf.h>
#include <cairo.h>
#include <glib.h>
#include <pango/pangocairo.h>

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <string>
#include <unordered_map>
#include <vector>
#include <unistd.h>

struct pdf_document {
    std::string path;
    std::FILE* file = nullptr;
    int write_errno = 0;  // the first failed write to the file
    cairo_surface_t* surface = nullptr;
    cairo_t* cr = nullptr;
    PangoLayout* layout = nullptr;
    double x0 = 0, y0 = 0, line_height = 0, cell = 0, baseline = 0;
    // The font's glyphs by character, looked up once each: a row whose characters the font holds all is put on
    // the page as glyphs in their columns; a row with one it lacks goes through pango, which finds a font for it.
    cairo_scaled_font_t* font = nullptr;
    std::vector<long> low_glyphs = std::vector<long>(0x800, UNKNOWN_GLYPH);
    std::unordered_map<gunichar, long> high_glyphs;
    std::vector<cairo_glyph_t> glyphs;
    static constexpr long UNKNOWN_GLYPH = -2, MISSING_GLYPH = -1;
    unsigned long columns = 0, rows = 0;
    unsigned long row = 0;    // the next row of the page
    bool fresh = true;        // nothing has been put on the current page
    unsigned long pages = 0;  // pages finished
    std::string line;         // the row being gathered, as UTF-8
    bool line_has_high = false;  // whether it may hold bytes beyond ASCII (else it is valid UTF-8 as it is)
    unsigned long column = 0; // its width in columns
    unsigned long indent = 0; // the columns of blanks that began the line, kept for its wrapped rows
    bool at_line_start = true;
    unsigned long wrapped = 0, widest = 0, line_width = 0;
};

namespace {

void set_error(char* error, size_t size, const std::string& text) {
    if (size == 0) return;
    std::snprintf(error, size, "%s", text.c_str());
}

std::string system_error(const std::string& what, int number) { return what + ": " + std::strerror(number); }

cairo_status_t write_to_file(void* closure, const unsigned char* data, unsigned int length) {
    auto* d = static_cast<pdf_document*>(closure);
    if (d->write_errno != 0) return CAIRO_STATUS_WRITE_ERROR;
    if (std::fwrite(data, 1, length, d->file) != length) {
        d->write_errno = errno != 0 ? errno : EIO;
        return CAIRO_STATUS_WRITE_ERROR;
    }
    return CAIRO_STATUS_SUCCESS;
}

// The failure of the surface or of the file, if any.
bool surface_ok(pdf_document* d, char* error, size_t size) {
    if (d->write_errno != 0) {
        set_error(error, size, system_error("cannot write '" + d->path + "'", d->write_errno));
        return false;
    }
    const cairo_status_t s = cairo_surface_status(d->surface);
    if (s != CAIRO_STATUS_SUCCESS) {
        set_error(error, size, "cannot write '" + d->path + "': " + cairo_status_to_string(s));
        return false;
    }
    return true;
}

// The family of the font map whose name is name (case aside), or null.
PangoFontFamily* find_family(const char* name) {
    PangoFontFamily** families = nullptr;
    int n = 0;
    pango_font_map_list_families(pango_cairo_font_map_get_default(), &families, &n);
    PangoFontFamily* found = nullptr;
    for (int i = 0; i < n && !found; ++i)
        if (g_ascii_strcasecmp(pango_font_family_get_name(families[i]), name) == 0) found = families[i];
    g_free(families);
    return found;
}

std::string pdf_date(long long epoch) {
    const auto t = static_cast<std::time_t>(epoch);
    std::tm tm{};
    gmtime_r(&t, &tm);
    char text[32];
    std::strftime(text, sizeof text, "%Y-%m-%dT%H:%M:%SZ", &tm);
    return text;
}

void show_glyphs(pdf_document* d);

void new_page(pdf_document* d) {
    show_glyphs(d);
    cairo_show_page(d->cr);
    ++d->pages;
    d->row = 0;
    d->fresh = true;
}

// The font's glyph for the character c, whose UTF-8 bytes are text[0..n), or MISSING_GLYPH.
long glyph_of(pdf_document* d, gunichar c, const char* text, int n) {
    long* known = nullptr;
    if (c < d->low_glyphs.size()) known = &d->low_glyphs[c];
    else known = &d->high_glyphs.try_emplace(c, pdf_document::UNKNOWN_GLYPH).first->second;
    if (*known != pdf_document::UNKNOWN_GLYPH) return *known;
    cairo_glyph_t* glyphs = nullptr;
    int count = 0;
    *known = pdf_document::MISSING_GLYPH;
    if (cairo_scaled_font_text_to_glyphs(d->font, 0, 0, text, n, &glyphs, &count, nullptr, nullptr, nullptr) ==
            CAIRO_STATUS_SUCCESS &&
        count == 1 && glyphs[0].index != 0)
        *known = static_cast<long>(glyphs[0].index);
    cairo_glyph_free(glyphs);
    return *known;
}

// Puts the glyphs gathered for the page on it, in one go.
void show_glyphs(pdf_document* d) {
    if (d->glyphs.empty()) return;
    cairo_show_glyphs(d->cr, d->glyphs.data(), static_cast<int>(d->glyphs.size()));
    d->glyphs.clear();
}

// The row as glyphs of the font, each in its column, gathered for the page; false when the font lacks one.
bool put_glyphs(pdf_document* d, double y) {
    const size_t start = d->glyphs.size();
    const char* p = d->line.data();
    const char* end = p + d->line.size();
    for (unsigned long column = 0; p < end; ++column) {
        long glyph = 0;
        const auto byte = static_cast<unsigned char>(*p);
        if (byte < 0x80) {  // ASCII, the common case, straight from the table
            glyph = d->low_glyphs[byte];
            if (glyph == pdf_document::UNKNOWN_GLYPH) glyph = glyph_of(d, byte, p, 1);
            ++p;
        } else {
            const char* next = g_utf8_next_char(p);
            glyph = glyph_of(d, g_utf8_get_char(p), p, static_cast<int>(next - p));
            p = next;
        }
        if (glyph < 0) {
            d->glyphs.resize(start);
            return false;
        }
        d->glyphs.push_back({static_cast<unsigned long>(glyph), d->x0 + static_cast<double>(column) * d->cell, y});
    }
    return true;
}

// Puts the gathered row on the page, a new page first when the page is full.
void put_row(pdf_document* d) {
    if (d->row == d->rows) new_page(d);
    if (!d->line.empty()) {
        if (d->line_has_high && !g_utf8_validate(d->line.data(), static_cast<gssize>(d->line.size()), nullptr)) {
            gchar* valid = g_utf8_make_valid(d->line.data(), static_cast<gssize>(d->line.size()));
            d->line = valid;
            g_free(valid);
        }
        const double top = d->y0 + static_cast<double>(d->row) * d->line_height;
        if (!put_glyphs(d, top + d->baseline)) {
            show_glyphs(d);  // the rows before first, so that the page's text keeps its order
            pango_layout_set_text(d->layout, d->line.data(), static_cast<int>(d->line.size()));
            cairo_move_to(d->cr, d->x0, top);
            pango_cairo_show_layout(d->cr, d->layout);
        }
    }
    ++d->row;
    d->fresh = false;
    d->line.clear();
    d->line_has_high = false;
    d->column = 0;
}

void end_line(pdf_document* d) {
    put_row(d);
    if (d->line_width > d->widest) d->widest = d->line_width;
    d->line_width = 0;
    d->indent = 0;
    d->at_line_start = true;
}

// A row is full: the rest of the line goes on under its indentation, from the last blank of the row when there
// is one past the indentation (the word that did not fit moves down whole), else from here.
void wrap(pdf_document* d, bool first) {
    if (first) ++d->wrapped;
    const unsigned long indent = d->indent < d->columns / 2 ? d->indent : 0;
    std::string rest;
    const size_t blank = d->line.rfind(' ');
    if (blank != std::string::npos && blank > d->indent && blank + 1 < d->line.size()) {
        rest = d->line.substr(blank + 1);
        d->line.erase(blank);
    }
    const bool high = d->line_has_high;
    put_row(d);
    d->line.assign(indent, ' ');
    d->line += rest;
    d->line_has_high = high;
    d->column = indent;
    for (const char c : rest) d->column += (static_cast<unsigned char>(c) & 0xC0) != 0x80;
}

// One character of one column (a run of bytes that is one UTF-8 sequence, or a blank for a tab's column).
void put_character(pdf_document* d, const char* bytes, size_t n) {
    if (d->column == d->columns) wrap(d, d->line_width == d->columns);
    d->line.append(bytes, n);
    if (n > 1 || static_cast<unsigned char>(*bytes) >= 0x80) d->line_has_high = true;
    ++d->column;
    ++d->line_width;
}

// A run of printable ASCII characters, a column each, as put_character would put them one by one: as much of it
// as the row has room for at a time.
void put_ascii(pdf_document* d, const char* p, size_t n) {
    while (n > 0) {
        if (d->column == d->columns) wrap(d, d->line_width == d->columns);
        const size_t k = std::min(n, static_cast<size_t>(d->columns - d->column));
        d->line.append(p, k);
        d->column += k;
        d->line_width += k;
        p += k;
        n -= k;
    }
}

constexpr bool printable_ascii(unsigned char c) { return c >= 0x20 && c < 0x7f; }

bool page_state_ok(pdf_document* d, char* error, size_t size) { return surface_ok(d, error, size); }

pdf_document* open_document(const pdf_layout* layout, int fd, const char* path, const char* title, long long epoch,
                            char* error, size_t size) {
    PangoFontFamily* family = find_family(layout->font);
    if (!family || !pango_font_family_is_monospace(family)) {
        set_error(error, size, !family ? std::string("no font named '") + layout->font +
                                             "' is installed (fc-list lists them)"
                                       : std::string("the font '") + layout->font +
                                             "' is not monospaced: letters are laid out in fixed columns");
        close(fd);
        return nullptr;
    }
    const double width = layout->letter_paper ? 612.0 : 595.2756;
    const double height = layout->letter_paper ? 792.0 : 841.8898;
    const double margin = layout->margin * 72.0 / 25.4;

    auto* d = new pdf_document;
    d->path = path;
    d->file = fdopen(fd, "wb");
    if (!d->file) {
        set_error(error, size, system_error("cannot write '" + d->path + "'", errno));
        close(fd);
        delete d;
        return nullptr;
    }
    d->surface = cairo_pdf_surface_create_for_stream(write_to_file, d, width, height);
    cairo_pdf_surface_set_metadata(d->surface, CAIRO_PDF_METADATA_TITLE, title);
    cairo_pdf_surface_set_metadata(d->surface, CAIRO_PDF_METADATA_CREATOR, "brimox");
    if (epoch >= 0) {
        const std::string date = pdf_date(epoch);
        cairo_pdf_surface_set_metadata(d->surface, CAIRO_PDF_METADATA_CREATE_DATE, date.c_str());
        cairo_pdf_surface_set_metadata(d->surface, CAIRO_PDF_METADATA_MOD_DATE, date.c_str());
    }
    d->cr = cairo_create(d->surface);
    d->layout = pango_cairo_create_layout(d->cr);
    cairo_font_options_t* options = cairo_font_options_create();
    cairo_font_options_set_hint_metrics(options, CAIRO_HINT_METRICS_OFF);
    cairo_font_options_set_hint_style(options, CAIRO_HINT_STYLE_NONE);
    // Glyphs are placed where the font puts them, not rounded to whole points: the columns stay the font's.
    pango_context_set_round_glyph_positions(pango_layout_get_context(d->layout), FALSE);
    pango_cairo_context_set_font_options(pango_layout_get_context(d->layout), options);
    cairo_font_options_destroy(options);
    pango_layout_context_changed(d->layout);
    PangoFontDescription* font = pango_font_description_from_string(layout->font);
    pango_font_description_set_family(font, layout->font);
    pango_font_description_set_absolute_size(font, layout->font_size * PANGO_SCALE);
    pango_layout_set_font_description(d->layout, font);
    pango_font_description_free(font);

    // The cell of one column: the advance of a character and the height of a line.
    pango_layout_set_text(d->layout, "M", 1);
    PangoRectangle logical;
    pango_layout_get_extents(d->layout, nullptr, &logical);
    double cell = logical.width / static_cast<double>(PANGO_SCALE);
    d->cell = cell;
    d->line_height = logical.height / static_cast<double>(PANGO_SCALE);
    d->baseline = pango_layout_get_baseline(d->layout) / static_cast<double>(PANGO_SCALE);
    PangoLayoutLine* first = pango_layout_get_line_readonly(d->layout, 0);
    if (first && first->runs) {
        auto* run = static_cast<PangoGlyphItem*>(first->runs->data);
        d->font = cairo_scaled_font_reference(pango_cairo_font_get_scaled_font(PANGO_CAIRO_FONT(run->item->analysis.font)));
    }
    if (!d->font) {
        set_error(error, size, std::string("the font '") + layout->font + "' cannot be used: it has no glyph for 'M'");
        brimox_pdf_module()->close(d, false, nullptr, 0);
        return nullptr;
    }
    cairo_set_scaled_font(d->cr, d->font);
    // The column is the glyph's own advance as cairo has it, so that a row of glyphs a column apart is a run of
    // text in the PDF that needs no position of each glyph.
    {
        cairo_text_extents_t m;
        cairo_scaled_font_text_extents(d->font, "M", &m);
        if (m.x_advance > 0) d->cell = cell = m.x_advance;
    }
    d->x0 = margin;
    d->y0 = margin;
    const double columns = std::floor((width - 2 * margin) / cell + 1e-6);
    const double rows = std::floor((height - 2 * margin) / d->line_height + 1e-6);
    if (columns < 8 || rows < 1) {
        set_error(error, size, "the margins leave no room for the letters on the page (at most " +
                                   std::to_string(static_cast<long>(std::fmax(columns, 0))) + " columns and " +
                                   std::to_string(static_cast<long>(std::fmax(rows, 0))) + " lines)");
        brimox_pdf_module()->close(d, false, nullptr, 0);
        return nullptr;
    }
    d->columns = static_cast<unsigned long>(columns);
    d->rows = static_cast<unsigned long>(rows);
    if (!surface_ok(d, error, size)) {
        brimox_pdf_module()->close(d, false, nullptr, 0);
        return nullptr;
    }
    return d;
}

bool begin_letter(pdf_document* d, char* error, size_t size) {
    if (!d->line.empty() || !d->at_line_start) end_line(d);
    if (!d->fresh) new_page(d);
    return page_state_ok(d, error, size);
}

bool text(pdf_document* d, const char* p, size_t n, char* error, size_t size) {
    static const char blank = ' ';
    for (size_t i = 0; i < n;) {
        const auto c = static_cast<unsigned char>(p[i]);
        if (printable_ascii(c) && !d->at_line_start) {  // the body of a line: no blank in it changes the indent
            size_t k = 1;
            while (i + k < n && printable_ascii(static_cast<unsigned char>(p[i + k]))) ++k;
            put_ascii(d, p + i, k);
            i += k;
            continue;
        }
        if (c == '\n') {
            end_line(d);
            ++i;
            continue;
        }
        if (c == '\f') {
            if (!d->at_line_start) end_line(d);
            new_page(d);
            ++i;
            continue;
        }
        if (c == '\t') {
            do put_character(d, &blank, 1);
            while (d->line_width % 8 != 0);
            if (d->at_line_start) d->indent = d->line_width;
            ++i;
            continue;
        }
        if (c < 0x20 || c == 0x7f) {  // other controls (a carriage return of DOS text) take no column
            ++i;
            continue;
        }
        size_t k = 1;
        while (i + k < n && (static_cast<unsigned char>(p[i + k]) & 0xC0) == 0x80) ++k;
        put_character(d, p + i, k);
        if (d->at_line_start) {
            if (c == ' ') d->indent = d->line_width;
            else d->at_line_start = false;
        }
        i += k;
    }
    return page_state_ok(d, error, size);
}

bool close_document(pdf_document* d, bool commit, char* error, size_t size) {
    bool ok = true;
    if (commit) {
        if (!d->line.empty() || !d->at_line_start) end_line(d);
        if (!d->fresh) new_page(d);
    }
    if (d->layout) g_object_unref(d->layout);
    if (d->font) cairo_scaled_font_destroy(d->font);
    if (d->cr) cairo_destroy(d->cr);
    if (d->surface) {
        cairo_surface_finish(d->surface);
        if (commit) ok = surface_ok(d, error, size);
        cairo_surface_destroy(d->surface);
    }
    if (d->file) {
        if (ok && commit) {
            if (std::fflush(d->file) != 0 || fsync(fileno(d->file)) != 0) {
                set_error(error, size, system_error("cannot write '" + d->path + "'", errno));
                ok = false;
            }
        }
        if (std::fclose(d->file) != 0 && ok && commit) {
            set_error(error, size, system_error("cannot write '" + d->path + "'", errno));
            ok = false;
        }
    }
    delete d;
    return ok;
}

unsigned long wrapped_lines(const pdf_document* d) { return d->wrapped; }
unsigned long widest_line(const pdf_document* d) { return d->widest; }
unsigned long column_count(const pdf_document* d) { return d->columns; }

constexpr pdf_module_api API = {
    PDF_MODULE_VERSION, open_document, begin_letter, text, wrapped_lines, widest_line, column_count, close_document,
};

}  // namespace

extern "C" __attribute__((visibility("default"))) const pdf_module_api* brimox_pdf_module() { return &API; }
