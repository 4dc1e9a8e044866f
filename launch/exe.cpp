// Insertion of files and argument lists into MZ executable headers, their extraction, and the list writer.
#include "launch/exe.h"

#include "platform/fatal.h"
#include "platform/files.h"

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>

namespace {

constexpr const char* kModule = "exe";

// Builds the value byte by byte, low byte first, so the result does not depend on the host's byte
// order: 34 12 in hex reads as 0x1234.
uint16_t get16(const unsigned char* p) { return static_cast<uint16_t>(p[0] | p[1] << 8); }
// The casts come before the shifts because a top byte of 0x80 or more shifted by 24 would not fit
// a signed int.
uint32_t get32(const unsigned char* p) {
    return static_cast<uint32_t>(p[0]) | static_cast<uint32_t>(p[1]) << 8 | static_cast<uint32_t>(p[2]) << 16 |
           static_cast<uint32_t>(p[3]) << 24;
}
void put16(unsigned char* p, uint16_t v) {
    p[0] = static_cast<unsigned char>(v);
    p[1] = static_cast<unsigned char>(v >> 8);
}
void put32(unsigned char* p, uint32_t v) {
    for (int i = 0; i < 4; ++i) p[i] = static_cast<unsigned char>(v >> (8 * i));
}

std::FILE* open_or_report(const char* name, const char* mode) {
    // Every file is opened close-on-exec: none of them belongs to a program started later.
    char mode_e[8];
    std::snprintf(mode_e, sizeof mode_e, "%se", mode);
    std::FILE* f = std::fopen(name, mode_e);
    if (!f) OPEN_FAILED(mode[0] == 'r' ? "read from" : "write to", name);  // out of memory: the stream's record
    return f;
}

// Buffered output may reach the disk only at the close, so a write failure can first show up here.
void close_checked(std::FILE* f) {
    if (!close_stream(f)) FATAL("Closing file");
}

long position(std::FILE* f) { return std::ftell(f); }

// The test for a negative offset also catches the -1 that ftell returns on failure, since
// positions saved from it are passed in here.
void seek_to(std::FILE* f, long offset) {
    if (offset < 0 || std::fseek(f, offset, SEEK_SET) != 0) FATAL("Can't seek %ld bytes from %d", offset, 0);
}

// Reads one record of n bytes; a read that ends early without an error leaves the rest zero. False on an error.
bool read_zero_filled(std::FILE* in, unsigned char* bytes, size_t n) {
    // The record is cleared first because fread leaves the bytes past a short read untouched. An
    // empty file therefore gives an all-zero record and still counts as success.
    std::memset(bytes, 0, n);
    std::fread(bytes, n, 1, in);
    return !std::ferror(in);
}

void read_record(std::FILE* in, unsigned char* bytes, size_t n) {
    if (!read_zero_filled(in, bytes, n)) FATAL("Read error _Z %d", 1);
}

// The error flag of a stream is sticky, so this also reports an earlier write on the same stream
// that went unchecked.
void write_record(std::FILE* out, const unsigned char* bytes, size_t n, int count_for_message) {
    std::fwrite(bytes, n, 1, out);
    if (std::ferror(out)) FATAL("Write error _Z %d", count_for_message);
}

mz_header read_header(std::FILE* in) {
    unsigned char bytes[MZ_RECORD_SIZE];
    read_record(in, bytes, sizeof bytes);
    return mz_header_from_bytes(bytes);
}

// The outer remainder turns a full paragraph of padding into none. With 16-byte paragraphs,
// position 52 gets 12 zeros, while position 64 gives 16 % 16 = 0 and nothing is written.
void pad_to_paragraph(std::FILE* out) {
    static const unsigned char zeros[PARAGRAPH] = {};
    uint32_t p = static_cast<uint32_t>((PARAGRAPH - static_cast<uint32_t>(position(out)) % PARAGRAPH) % PARAGRAPH);
    if (p == 0) return;
    std::fwrite(zeros, 1, p, out);
    if (std::ferror(out)) FATAL("Write error %dx%d", 1, static_cast<int>(p));
}

// The common part of both insertions: the data is written by write_data at the output's position.
template <class Writer>
void insert_block(std::FILE* exe, uint32_t signature, std::FILE* out, Writer write_data) {
    // Builds the output as old header, data, padding, trailer, then program image, and counts all
    // but the image as the new header. For a 32-byte header and 20 bytes of data: data at 32,
    // padding from 52 to 64, trailer at 64, new header size 80 bytes or 5 paragraphs. Relocation
    // entries in an MZ file are relative to the image, so they stay valid when the header grows.
    // The output must be seekable and start empty at position 0, as recorded offsets are absolute.
    mz_header h = read_header(exe);
    // The header length is held in 32 bits, so that headers of 4,096 paragraphs or more are copied whole.
    uint32_t header_bytes = static_cast<uint32_t>(h.header_paragraphs) * PARAGRAPH;

    // Reading the header moved the position past its fixed record, so the copy has to start again
    // from the first byte.
    std::rewind(exe);
    copy_bytes(exe, out, header_bytes);
    long data_offset = position(out);

    // The length is measured as the distance moved, so write_data must leave the stream at the end
    // of what it wrote.
    write_data(out);
    long data_length = position(out) - data_offset;

    // The trailer must fill exactly the last paragraph of the new header, since find_insertion
    // looks for it one paragraph before the header's end.
    pad_to_paragraph(out);
    insertion_trailer t{signature, static_cast<uint32_t>(data_length), static_cast<uint32_t>(data_offset), 0, 0};
    unsigned char trailer[TRAILER_SIZE];
    trailer_to_bytes(t, trailer);
    write_record(out, trailer, sizeof trailer, 1);

    // The limit is tested before the paragraph count is narrowed to 16 bits. The division leaves
    // no remainder because the padding and the trailer both end on a paragraph boundary.
    long new_header = position(out);
    if (new_header > static_cast<long>(MAX_HEADER_BYTES)) FATAL("Insertion of %ld makes header too big", data_length);
    h.header_paragraphs = static_cast<uint16_t>(new_header / PARAGRAPH);

    // The input still stands just after its old header, so this copies the program image and
    // anything that follows it.
    copy_bytes(exe, out, COPY_TO_END);
    long total = position(out);
    if (total > static_cast<long>(MAX_FILE_BYTES))
        FATAL("Insertion of %ld makes file bigger than 31 1/2 MB", data_length);
    set_file_length(h, static_cast<uint32_t>(total));

    // The header goes out a second time, over the copied one, because its size and page count are
    // known only once everything else is written.
    std::rewind(out);
    unsigned char bytes[MZ_RECORD_SIZE];
    mz_header_to_bytes(h, bytes);
    write_record(out, bytes, sizeof bytes, 1);
}

// Finds the trailer in the header's last paragraph and copies the block it describes.
void extract_block(std::FILE* exe, uint32_t signature, std::FILE* out) {
    insertion_place at;
    FIND_INSERTION(exe, signature, at);
    copy_bytes(exe, out, at.trailer.length);
}

}  // namespace

void find_insertion_or_report(std::FILE* exe, uint32_t signature, insertion_place& at, int line, const char* module) {
    switch (find_insertion(exe, signature, at)) {
    case INSERTION_FOUND: return;
    case INSERTION_READ_ERROR: fatal_error(line, module, "Read error _Z %d", 1);
    case INSERTION_SEEK_ERROR: fatal_error(line, module, "Can't seek %ld bytes from %d", at.sought, 0);
    case INSERTION_OTHER_SIGNATURE:
        fatal_error(line, module, "signature should be %lx but is %lx", static_cast<unsigned long>(signature),
                    static_cast<unsigned long>(at.trailer.signature));
    }
}

// Reads from the current position, so the file must be freshly opened or rewound. The place is
// filled in step by step: after a failed seek, sought holds the offset that was tried, and after a
// signature mismatch the trailer holds the one found.
insertion_lookup find_insertion(std::FILE* exe, uint32_t signature, insertion_place& place) {
    place = {};
    unsigned char header[MZ_RECORD_SIZE];
    if (!read_zero_filled(exe, header, sizeof header)) return INSERTION_READ_ERROR;
    mz_header h = mz_header_from_bytes(header);
    // (header size - 1) x 16 in 32 bits: a header size of 0 points far beyond the end, where nothing is read.
    place.sought = static_cast<long>((static_cast<uint32_t>(h.header_paragraphs) - 1u) * PARAGRAPH);
    if (std::fseek(exe, place.sought, SEEK_SET) != 0) return INSERTION_SEEK_ERROR;
    unsigned char bytes[TRAILER_SIZE];
    if (!read_zero_filled(exe, bytes, sizeof bytes)) return INSERTION_READ_ERROR;
    place.trailer = trailer_from_bytes(bytes);
    if (place.trailer.signature != signature) return INSERTION_OTHER_SIGNATURE;
    place.sought = static_cast<long>(place.trailer.offset);
    if (std::fseek(exe, place.sought, SEEK_SET) != 0) return INSERTION_SEEK_ERROR;
    return INSERTION_FOUND;
}

// The order of this table is the file layout: entry i lies at byte 2 * i, so header_paragraphs,
// entry 4, is read from byte 8. It must match the table in mz_header_to_bytes.
mz_header mz_header_from_bytes(const unsigned char (&b)[MZ_RECORD_SIZE]) {
    mz_header h;
    uint16_t* words[] = {&h.signature,  &h.last_page_bytes, &h.pages,      &h.relocations,      &h.header_paragraphs,
                         &h.min_extra,  &h.max_extra,       &h.initial_ss, &h.initial_sp,       &h.checksum,
                         &h.initial_ip, &h.initial_cs,      &h.relocation_offset, &h.overlay};
    for (size_t i = 0; i < MZ_RECORD_SIZE / 2; ++i) *words[i] = get16(b + 2 * i);
    return h;
}

void mz_header_to_bytes(const mz_header& h, unsigned char (&b)[MZ_RECORD_SIZE]) {
    const uint16_t words[] = {h.signature,  h.last_page_bytes, h.pages,      h.relocations,      h.header_paragraphs,
                              h.min_extra,  h.max_extra,       h.initial_ss, h.initial_sp,       h.checksum,
                              h.initial_ip, h.initial_cs,      h.relocation_offset, h.overlay};
    for (size_t i = 0; i < MZ_RECORD_SIZE / 2; ++i) put16(b + 2 * i, words[i]);
}

insertion_trailer trailer_from_bytes(const unsigned char (&b)[TRAILER_SIZE]) {
    return {get32(b), get32(b + 4), get32(b + 8), get16(b + 12), get16(b + 14)};
}

void trailer_to_bytes(const insertion_trailer& t, unsigned char (&b)[TRAILER_SIZE]) {
    put32(b, t.signature);
    put32(b + 4, t.length);
    put32(b + 8, t.offset);
    put16(b + 12, t.zero1);
    put16(b + 14, t.zero2);
}

// MZ counts a partly filled last page as a page, and 0 bytes in the last page means that it is
// full. With 512-byte pages, 1000 bytes give 2 pages with 488 in the last, and 1024 give 2 pages
// with 0.
void set_file_length(mz_header& h, uint32_t length) {
    h.pages = static_cast<uint16_t>(length / PAGE + (length % PAGE != 0 ? 1 : 0));
    h.last_page_bytes = static_cast<uint16_t>(length % PAGE);
}

arglist* arglist_new(uint16_t nslots) {
    auto* list = static_cast<arglist*>(std::calloc(1, sizeof(arglist)));
    NEED_MEMORY(list);
    list->nslots = nslots;
    // One entry more than asked, so that an empty list still owns valid (empty) tables.
    list->slots = static_cast<char**>(std::calloc(static_cast<size_t>(nslots) + 1, sizeof(char*)));
    list->lengths = static_cast<uint16_t*>(std::calloc(static_cast<size_t>(nslots) + 1, sizeof(uint16_t)));
    NEED_MEMORY(list->slots && list->lengths);
    return list;
}

// Slots are released up to nslots, not nused, so a text stored beyond the used count is freed too.
// The list owns its texts, which must come from the malloc family or be null.
void arglist_free(arglist* list) {
    if (!list) return;
    if (list->slots)
        for (uint16_t i = 0; i < list->nslots; ++i) std::free(list->slots[i]);
    std::free(list->slots);
    std::free(list->lengths);
    std::free(list);
}

// Writes the counts, a table of lengths, then the texts with their terminating zeros. The table is
// first written as zeros to reserve its room and filled in afterwards, so the stream must be
// seekable.
int write_arglist(arglist* list, std::FILE* out) {
    unsigned char head[ARGLIST_HEAD_SIZE];
    put16(head, list->nslots);
    put16(head + 2, list->nused);
    put16(head + 4, list->reserved);
    write_record(out, head, sizeof head, 1);

    long table = position(out);
    for (uint16_t i = 0; i < list->nslots; ++i) {
        std::fputc(0, out);
        std::fputc(0, out);
    }
    if (std::ferror(out)) FATAL("Write error _Z %d", list->nslots);

    for (uint16_t i = 0; i < list->nslots; ++i) {
        // A null slot keeps length 0 and writes no bytes, while an empty text has length 1 for its
        // terminator, so the two stay distinct. "ab" is stored as 3 bytes.
        list->lengths[i] = 0;
        if (!list->slots[i]) continue;
        size_t n = std::strlen(list->slots[i]) + 1;
        // A longer string would not fit its 16-bit length and the list would read back wrong.
        if (n > MAX_SLOT_BYTES)
            FATAL("Sorry, a text of %lu bytes is too long to store (at most %lu)", static_cast<unsigned long>(n - 1),
                  static_cast<unsigned long>(MAX_SLOT_BYTES - 1));
        std::fwrite(list->slots[i], n, 1, out);
        if (std::ferror(out)) FATAL("Write error _Z %d", static_cast<int>(n));
        list->lengths[i] = static_cast<uint16_t>(n);
    }

    long end = position(out);
    seek_to(out, table);
    for (uint16_t i = 0; i < list->nslots; ++i) {
        unsigned char word[2];
        put16(word, list->lengths[i]);
        std::fwrite(word, 2, 1, out);
    }
    if (std::ferror(out)) FATAL("Write error _Z %d", list->nslots);
    // Returning to the end matters to insert_block, which takes the data length from the position
    // and goes on writing there.
    seek_to(out, end);
    return 0;
}

// Copies at most n bytes and stops quietly when the input ends sooner, which is what lets
// COPY_TO_END serve as a length for "the rest of the file".
void copy_bytes(std::FILE* in, std::FILE* out, uint32_t n) {
    unsigned char buffer[COPY_PIECE];
    while (n > 0) {
        size_t piece = n < COPY_PIECE ? n : COPY_PIECE;
        n -= static_cast<uint32_t>(piece);
        // A short read is not yet taken as the end: the bytes received are written, and the loop
        // stops at the next read that returns nothing.
        size_t got = std::fread(buffer, 1, piece, in);
        if (std::ferror(in)) FATAL("Read error %dx%d", 1, static_cast<int>(piece));
        if (got == 0) return;
        std::fwrite(buffer, 1, got, out);
        if (std::ferror(out)) FATAL("Write error %dx%d", 1, static_cast<int>(got));
    }
}

// The operations on named files: the tests' (tests/exe_files.h), which hold the layout that the streams' share.
int insert_file(const char* exe_name, uint32_t signature, const char* data_name, const char* output_name) {
    std::FILE* exe = open_or_report(exe_name, "rb");
    std::FILE* data = open_or_report(data_name, "rb");
    std::FILE* out = open_or_report(output_name, "wb");
    insert_block(exe, signature, out, [data](std::FILE* o) { copy_bytes(data, o, COPY_TO_END); });
    close_checked(exe);
    close_checked(data);
    close_checked(out);
    return 0;
}

int insert_arglist(const char* exe_name, uint32_t signature, arglist* list, const char* output_name) {
    std::FILE* exe = open_or_report(exe_name, "rb");
    std::FILE* out = open_or_report(output_name, "wb");
    insert_block(exe, signature, out, [list](std::FILE* o) { write_arglist(list, o); });
    close_checked(exe);
    close_checked(out);
    return 0;
}

// The caller keeps ownership of the output stream and closes it. The flush only hands the buffered
// bytes on; write_launcher checks the stream again before it renames the file.
int insert_arglist_to_stream(const char* exe_name, uint32_t signature, arglist* list, std::FILE* out) {
    std::FILE* exe = open_or_report(exe_name, "rb");
    insert_block(exe, signature, out, [list](std::FILE* o) { write_arglist(list, o); });
    close_checked(exe);
    std::fflush(out);
    return 0;
}

// The data goes to the stream's current position, and the stream stays open for the caller to
// close.
int extract_to_stream(const char* exe_name, uint32_t signature, std::FILE* out) {
    std::FILE* exe = open_or_report(exe_name, "rb");
    extract_block(exe, signature, out);
    close_checked(exe);
    std::fflush(out);
    return 0;
}

int extract_file(const char* exe_name, uint32_t signature, const char* output_name) {
    std::FILE* exe = open_or_report(exe_name, "rb");
    std::FILE* out = open_or_report(output_name, "wb");
    extract_block(exe, signature, out);
    close_checked(exe);
    close_checked(out);
    return 0;
}
