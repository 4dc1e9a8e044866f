// Blocks stored in the header of an MZ executable ("FILE" and "L_KZ" insertions) and the argument-list layout.
#pragma once

#include "platform/mzlayout.h"

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <memory>

// Builds a signature from its four characters in file order (the first character is the lowest byte).
constexpr uint32_t make_signature(const char (&chars)[5]) {
    return static_cast<uint32_t>(static_cast<unsigned char>(chars[0])) |
           static_cast<uint32_t>(static_cast<unsigned char>(chars[1])) << 8 |
           static_cast<uint32_t>(static_cast<unsigned char>(chars[2])) << 16 |
           static_cast<uint32_t>(static_cast<unsigned char>(chars[3])) << 24;
}

inline constexpr uint32_t FILE_SIGNATURE = make_signature("FILE");
inline constexpr uint32_t ARGLIST_SIGNATURE = make_signature("L_KZ");
static_assert(FILE_SIGNATURE == 0x454C4946 && ARGLIST_SIGNATURE == 0x5A4B5F4C, "the insertion signatures as stored files hold them");

inline constexpr size_t TRAILER_SIZE = 16;          // the record that ends the header after an insertion
inline constexpr size_t ARGLIST_HEAD_SIZE = 6;      // nslots, nused, reserved
inline constexpr uint32_t MAX_SLOT_BYTES = 65535;                 // one slot's string with its zero byte
inline constexpr uint32_t COPY_TO_END = 0xFFFFFFFFu;              // a copy that ends with its input
inline constexpr size_t COPY_PIECE = 512;

// The first 28 bytes of an MZ executable, in file order (little-endian words on disk).
struct mz_header {
    uint16_t signature;          // "MZ"
    uint16_t last_page_bytes;    // bytes in the last 512-byte page, 0 for a full one
    uint16_t pages;              // 512-byte pages in the file, the last one counted when partly filled
    uint16_t relocations;
    uint16_t header_paragraphs;  // header size in 16-byte paragraphs
    uint16_t min_extra;
    uint16_t max_extra;
    uint16_t initial_ss;
    uint16_t initial_sp;
    uint16_t checksum;
    uint16_t initial_ip;
    uint16_t initial_cs;
    uint16_t relocation_offset;
    uint16_t overlay;
};

// The last paragraph of a header that carries an insertion.
struct insertion_trailer {
    uint32_t signature;
    uint32_t length;  // bytes of inserted data, without the padding that follows it
    uint32_t offset;  // file offset of the inserted data
    uint16_t zero1;
    uint16_t zero2;
};

mz_header mz_header_from_bytes(const unsigned char (&bytes)[MZ_RECORD_SIZE]);
void mz_header_to_bytes(const mz_header& h, unsigned char (&bytes)[MZ_RECORD_SIZE]);
insertion_trailer trailer_from_bytes(const unsigned char (&bytes)[TRAILER_SIZE]);
void trailer_to_bytes(const insertion_trailer& t, unsigned char (&bytes)[TRAILER_SIZE]);

// Page count and last-page bytes for a file of the given length.
void set_file_length(mz_header& h, uint32_t length);

// An argument list: nslots slots, each a heap string or empty. lengths is filled by write_arglist (what it
// wrote) and by the launcher's reader (what it read): each string's length with its zero byte, 0 for an empty slot.
struct arglist {
    uint16_t nslots;
    uint16_t nused;
    uint16_t reserved;
    char** slots;
    uint16_t* lengths;
};

// A zero-filled list of nslots empty slots (nslots may be 0). Out of memory is fatal.
arglist* arglist_new(uint16_t nslots);
// Frees the strings, the tables and the record; nothing for null.
void arglist_free(arglist* list);
struct arglist_deleter {
    void operator()(arglist* list) const noexcept { arglist_free(list); }
};
using arglist_ptr = std::unique_ptr<arglist, arglist_deleter>;

// Writes the list at the stream's position and leaves the stream after it; records each slot's length.
int write_arglist(arglist* list, std::FILE* out);

// Writes the executable with the argument list inserted into its header under the signature, into a stream that
// the caller opened for writing and reading and closes (it is flushed, not closed). (The same operations on named
// files, insert_file, insert_arglist and extract_file, are declared for the tests in tests/exe_files.h.)
int insert_arglist_to_stream(const char* exe_name, uint32_t signature, arglist* list, std::FILE* out);
// Copies the block that the executable's last insertion holds into a stream that the caller opened for writing
// and closes (it is flushed, not closed); the signature must match.
int extract_to_stream(const char* exe_name, uint32_t signature, std::FILE* out);

// How the search for an insertion ended.
enum insertion_lookup : int {
    INSERTION_FOUND,            // the stream stands at the inserted data
    INSERTION_READ_ERROR,       // reading the header or the trailer failed
    INSERTION_SEEK_ERROR,       // the trailer or the data could not be sought; sought holds the offset
    INSERTION_OTHER_SIGNATURE,  // the trailer carries another signature (or none)
};
struct insertion_place {
    insertion_trailer trailer;  // as read (zeros past a short read)
    long sought;                // the offset of a failed seek
};
// Reads the executable's header and the trailer in its last paragraph and, when the trailer carries the
// signature, seeks to the data it describes. Reports nothing: each caller reports under its own module name.
insertion_lookup find_insertion(std::FILE* exe, uint32_t signature, insertion_place& place);
// find_insertion, with a search that did not find the insertion ending the program with its fatal report (a read
// error, a seek past the file, another signature), made from the given line and module.
void find_insertion_or_report(std::FILE* exe, uint32_t signature, insertion_place& place, int line,
                              const char* module);
#define FIND_INSERTION(exe, signature, place) find_insertion_or_report((exe), (signature), (place), __LINE__, kModule)

// Copies up to n bytes in pieces of at most 512 bytes; ends early, without a message, with its input.
void copy_bytes(std::FILE* in, std::FILE* out, uint32_t n);
