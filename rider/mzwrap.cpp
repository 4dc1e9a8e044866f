// Build tool: wraps a native program into an MZ launcher file (a 512-byte MZ header, then the program).
#include "launch/exe.h"
#include "platform/crc32.h"
#include "platform/files.h"

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <sys/stat.h>
#include <vector>

namespace {

// The marker and the digest lie inside these 512 bytes too, and the wrapped program follows
// directly after them.
constexpr uint32_t HEADER_BYTES = 512;

// Returns 1, so that main can report and end with a single return statement.
int fail(const char* what, const char* name) {
    std::fprintf(stderr, "mzwrap: %s %s: %s\n", what, name, std::strerror(errno));
    return 1;
}

}  // namespace

int main(int argc, char** argv) {
    if (argc != 3) {
        std::fputs("usage: mzwrap NATIVE-PROGRAM OUTPUT\n", stderr);
        return 1;
    }
    const char* input_name = argv[1];
    const char* output_name = argv[2];
    struct stat st;
    if (::stat(input_name, &st) != 0) return fail("cannot read", input_name);
    // Added in 64 bits, so that a huge input cannot wrap round to a small total and pass the limit
    // below.
    const uint64_t total = HEADER_BYTES + static_cast<uint64_t>(st.st_size);
    if (total > MAX_FILE_BYTES) {
        std::fprintf(stderr, "mzwrap: %s is too big for an MZ file (%llu bytes)\n", input_name,
                     static_cast<unsigned long long>(total));
        return 1;
    }

    mz_header h{};
    h.signature = MZ_SIGNATURE;
    set_file_length(h, static_cast<uint32_t>(total));
    // 512 / 16 = 32 paragraphs, which puts the start of the image right behind the header.
    h.header_paragraphs = HEADER_BYTES / PARAGRAPH;
    h.max_extra = 0xFFFF;
    h.relocation_offset = 0x40;
    // Zeroed first, so that header bytes not covered by the record, the marker or the digest are
    // written as 0.
    unsigned char header[HEADER_BYTES] = {};
    unsigned char record[MZ_RECORD_SIZE];
    mz_header_to_bytes(h, record);
    std::memcpy(header, record, sizeof record);
    std::memcpy(header + RIDER_MARKER_OFFSET, RIDER_MARKER, RIDER_MARKER_SIZE);

    // The program is read whole first: the header names it by its length and CRC-32.
    std::FILE* in = std::fopen(input_name, "rb");
    if (!in) return fail("cannot read", input_name);
    std::vector<unsigned char> image;
    unsigned char buffer[65536];
    size_t n;
    while ((n = std::fread(buffer, 1, sizeof buffer, in)) > 0) image.insert(image.end(), buffer, buffer + n);
    const bool bad_in = std::ferror(in) != 0;
    std::fclose(in);
    if (bad_in) return fail("error reading", input_name);
    // The header's file length was already set from stat's size; with a different number of bytes
    // read it would be false.
    if (HEADER_BYTES + image.size() != total) {
        std::fprintf(stderr, "mzwrap: %s changed while it was read\n", input_name);
        return 1;
    }
    const uint32_t digest[] = {static_cast<uint32_t>(image.size()), crc32_update(0, image.data(), image.size())};
    // Length first, then CRC, each with its lowest byte first: a length of 0x00012345 is stored as
    // 45 23 01 00.
    for (size_t w = 0; w < 2; ++w)
        for (size_t i = 0; i < 4; ++i)
            header[RIDER_DIGEST_OFFSET + 4 * w + i] = static_cast<unsigned char>(digest[w] >> (8 * i));

    // Opened only once the input has passed its checks, so that a refused input leaves an existing
    // output as it was.
    std::FILE* out = std::fopen(output_name, "wb");
    if (!out) return fail("cannot write", output_name);
    std::fwrite(header, 1, sizeof header, out);
    std::fwrite(image.data(), 1, image.size(), out);
    // The two writes are not checked singly; this result decides, and a partial file is removed.
    if (!close_stream(out)) {
        std::remove(output_name);
        return fail("error writing", output_name);
    }
    return 0;
}
