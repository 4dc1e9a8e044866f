// The interface between the program and its PDF module (brimox-pdf.so), loaded only by runs that write PDF.
#pragma once

#include <cstddef>

// What a document is laid out with.
struct pdf_layout {
    const char* font = "DejaVu Sans Mono";  // a monospaced font by its fontconfig family name
    double font_size = 11;                   // points
    double margin = 20;                      // millimetres, on every side
    bool letter_paper = false;               // US Letter, else A4
};

struct pdf_document;

// The module's entry points, all in C linkage so that the program and the module agree on nothing but this table.
// Every call that can fail returns false with a message (without the program's name or a line end) in error,
// which holds error_size bytes; after a failure the document is to be abandoned.
struct pdf_module_api {
    unsigned version;  // PDF_MODULE_VERSION
    // Checks the layout and the font, and starts the document in the open file fd, which it takes (closed by
    // close, or here on a failure); path names the document in messages. title goes into the document's
    // information, created and modified at epoch when it is not negative.
    pdf_document* (*open)(const pdf_layout* layout, int fd, const char* path, const char* title, long long epoch,
                          char* error, size_t error_size);
    // Each letter starts on a page of its own.
    bool (*begin_letter)(pdf_document* d, char* error, size_t error_size);
    // Text of the letter: line feeds end lines, a form feed starts a new page, tabs go to every 8th column.
    bool (*text)(pdf_document* d, const char* text, size_t n, char* error, size_t error_size);
    // The number of lines wrapped so far because they were wider than the page.
    unsigned long (*wrapped_lines)(const pdf_document* d);
    // The widest line met so far, in columns, and the columns a line of the page holds.
    unsigned long (*widest_line)(const pdf_document* d);
    unsigned long (*columns)(const pdf_document* d);
    // Finishes the document and has it on the disk (commit), or drops it; closes the file and frees the document
    // either way. Putting the file in place is the program's.
    bool (*close)(pdf_document* d, bool commit, char* error, size_t error_size);
};

inline constexpr unsigned PDF_MODULE_VERSION = 1;
inline constexpr const char* PDF_MODULE_SYMBOL = "brimox_pdf_module";
inline constexpr const char* PDF_MODULE_FILE = "brimox-pdf.so";

extern "C" const pdf_module_api* brimox_pdf_module();
