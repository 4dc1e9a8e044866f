// Build tool: appends the MZ launcher to the linked program as its "FILE" insertion, readable by extraction.
//
// The program stays a normal ELF executable. The word at file offset 8 (unused by ELF loaders: the ABI-version
// byte and the first padding byte of the identification) is where an MZ header keeps its size in paragraphs;
// it is set to the packaged length / 16, so that the header's last paragraph is the trailer at the file's end.
#include "launch/exe.h"
#include "platform/files.h"

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <sys/stat.h>

namespace {

int fail(const char* what, const char* name) {
    std::fprintf(stderr, "mzpack: %s %s: %s\n", what, name, std::strerror(errno));
    return 1;
}

bool copy_all(std::FILE* in, std::FILE* out) {
    char buffer[65536];
    size_t n;
    while ((n = std::fread(buffer, 1, sizeof buffer, in)) > 0) std::fwrite(buffer, 1, n, out);
    return !std::ferror(in) && !std::ferror(out);
}

void pad(std::FILE* out) {
    while (std::ftell(out) % PARAGRAPH != 0) std::fputc(0, out);
}

}  // namespace

int main(int argc, char** argv) {
    if (argc != 4) {
        std::fputs("usage: mzpack PROGRAM LAUNCHER OUTPUT\n", stderr);
        return 1;
    }
    const char* program_name = argv[1];
    const char* launcher_name = argv[2];
    const char* output_name = argv[3];

    std::FILE* program = std::fopen(program_name, "rb");
    if (!program) return fail("cannot read", program_name);
    std::FILE* launcher = std::fopen(launcher_name, "rb");
    if (!launcher) return fail("cannot read", launcher_name);
    std::FILE* out = std::fopen(output_name, "wb");
    if (!out) return fail("cannot write", output_name);

    unsigned char ident[MZ_HEADER_SIZE_OFFSET + 2] = {};
    if (std::fread(ident, 1, sizeof ident, program) != sizeof ident || ident[MZ_HEADER_SIZE_OFFSET] != 0 ||
        ident[MZ_HEADER_SIZE_OFFSET + 1] != 0) {
        std::fprintf(stderr, "mzpack: %s: the word at offset 8 is in use or missing; cannot package it\n",
                     program_name);
        std::fclose(out);
        std::remove(output_name);
        return 1;
    }
    std::rewind(program);
    bool ok = copy_all(program, out);
    pad(out);
    const long offset = std::ftell(out);
    ok = ok && copy_all(launcher, out);
    const long length = std::ftell(out) - offset;
    pad(out);
    unsigned char trailer[TRAILER_SIZE];
    trailer_to_bytes({FILE_SIGNATURE, static_cast<uint32_t>(length), static_cast<uint32_t>(offset), 0, 0}, trailer);
    std::fwrite(trailer, 1, sizeof trailer, out);
    const long total = std::ftell(out);
    std::fclose(program);
    std::fclose(launcher);

    if (total > static_cast<long>(MAX_HEADER_BYTES)) {
        std::fclose(out);
        std::remove(output_name);
        std::fprintf(stderr,
                     "mzpack: the packaged program would be %ld bytes, but its header-size word describes at most "
                     "%lu bytes (65535 paragraphs); make the program or the launcher smaller\n",
                     total, static_cast<unsigned long>(MAX_HEADER_BYTES));
        return 1;
    }
    const uint16_t paragraphs = static_cast<uint16_t>(total / PARAGRAPH);
    const unsigned char word[2] = {static_cast<unsigned char>(paragraphs), static_cast<unsigned char>(paragraphs >> 8)};
    if (std::fseek(out, static_cast<long>(MZ_HEADER_SIZE_OFFSET), SEEK_SET) != 0) ok = false;
    std::fwrite(word, 1, sizeof word, out);
    if (!close_stream(out)) ok = false;
    if (!ok) {
        std::remove(output_name);
        return fail("error writing", output_name);
    }
    ::chmod(output_name, 0755);
    return 0;
}
