// The floor under brimox --pdf: cairo's PDF surface alone, given the letters' pages as glyphs in their columns.
//
//   pdf_floor LETTERS OUT.pdf
//
// LETTERS is the letters as text, a form feed after each page (what `brimox -f` writes). Every page becomes one
// cairo_show_glyphs of its characters, each a column of DejaVu Sans Mono at 11 points with 20 mm margins on A4,
// and one cairo_show_page: what the PDF module hands cairo for the same page, without the merge, the layout,
// wrapping or the font lookups that need pango. Only printable ASCII is drawn (the benchmark's letters are
// ASCII); other bytes take their column.
#include <cairo-pdf.h>
#include <cairo.h>

#include <array>
#include <cstdio>
#include <string>
#include <vector>

namespace {

cairo_status_t write_to(void* closure, const unsigned char* data, unsigned int length) {
    return std::fwrite(data, 1, length, static_cast<std::FILE*>(closure)) == length ? CAIRO_STATUS_SUCCESS
                                                                                     : CAIRO_STATUS_WRITE_ERROR;
}

}  // namespace

int main(int argc, char** argv) {
    if (argc != 3) {
        std::fprintf(stderr, "usage: pdf_floor LETTERS OUT.pdf\n");
        return 2;
    }
    std::FILE* in = std::fopen(argv[1], "rb");
    if (!in) {
        std::perror(argv[1]);
        return 1;
    }
    std::FILE* out = std::fopen(argv[2], "wb");
    if (!out) {
        std::perror(argv[2]);
        return 1;
    }
    constexpr double width = 595.2756, height = 841.8898, margin = 20 * 72 / 25.4;
    cairo_surface_t* surface = cairo_pdf_surface_create_for_stream(write_to, out, width, height);
    cairo_t* cr = cairo_create(surface);
    cairo_select_font_face(cr, "DejaVu Sans Mono", CAIRO_FONT_SLANT_NORMAL, CAIRO_FONT_WEIGHT_NORMAL);
    cairo_set_font_size(cr, 11);
    cairo_font_options_t* options = cairo_font_options_create();
    cairo_font_options_set_hint_metrics(options, CAIRO_HINT_METRICS_OFF);
    cairo_font_options_set_hint_style(options, CAIRO_HINT_STYLE_NONE);
    cairo_set_font_options(cr, options);
    cairo_font_options_destroy(options);
    cairo_scaled_font_t* font = cairo_get_scaled_font(cr);

    // The glyph of each printable ASCII character, and the cell.
    std::array<unsigned long, 128> glyph_of{};
    for (int c = 0x21; c < 0x7f; ++c) {
        const char text[2] = {static_cast<char>(c), '\0'};
        cairo_glyph_t* glyphs = nullptr;
        int count = 0;
        if (cairo_scaled_font_text_to_glyphs(font, 0, 0, text, 1, &glyphs, &count, nullptr, nullptr, nullptr) ==
                CAIRO_STATUS_SUCCESS && count == 1)
            glyph_of[static_cast<size_t>(c)] = glyphs[0].index;
        cairo_glyph_free(glyphs);
    }
    {
        cairo_glyph_t* glyphs = nullptr;
        int count = 0;
        cairo_scaled_font_text_to_glyphs(font, 0, 0, " ", 1, &glyphs, &count, nullptr, nullptr, nullptr);
        glyph_of[' '] = count == 1 ? glyphs[0].index : 0;
        cairo_glyph_free(glyphs);
    }
    cairo_text_extents_t m;
    cairo_scaled_font_text_extents(font, "M", &m);
    cairo_font_extents_t f;
    cairo_scaled_font_extents(font, &f);

    std::vector<cairo_glyph_t> page;
    unsigned long row = 0, column = 0;
    auto finish_page = [&] {
        if (!page.empty()) cairo_show_glyphs(cr, page.data(), static_cast<int>(page.size()));
        cairo_show_page(cr);
        page.clear();
        row = column = 0;
    };
    for (int c; (c = std::fgetc(in)) != EOF;) {
        if (c == '\f') {
            finish_page();
        } else if (c == '\n') {
            ++row;
            column = 0;
        } else if (c >= 0x20 && c < 0x7f) {
            page.push_back({glyph_of[static_cast<size_t>(c)], margin + static_cast<double>(column) * m.x_advance,
                            margin + static_cast<double>(row) * f.height + f.ascent});
            ++column;
        } else if (c >= 0x80 && (c & 0xC0) != 0x80) {
            ++column;
        }
    }
    if (!page.empty()) finish_page();
    cairo_destroy(cr);
    cairo_surface_finish(surface);
    const bool ok = cairo_surface_status(surface) == CAIRO_STATUS_SUCCESS;
    cairo_surface_destroy(surface);
    if (std::fclose(out) != 0 || !ok) {
        std::fprintf(stderr, "pdf_floor: cannot write %s\n", argv[2]);
        return 1;
    }
    std::fclose(in);
    return 0;
}
