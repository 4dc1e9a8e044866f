// libFuzzer target for the launcher file readers: the launcher's own reader (MZ header record, the trailer in the
// header's last paragraph, the argument list it points at) and the MZ runner's checks of a file's load image,
// both on the same bytes. A list read must be one the launcher can use safely; an image accepted must lie inside
// the file, begin as an ELF program and have the digest its header names; the load into a memory file (what a
// start runs) must decide as the check of the file does and hold exactly the image.
//
// Input: the whole launcher file.
#include "fuzz_support.h"
#include "launch/exe.h"
#include "platform/crc32.h"
#include "platform/fatal.h"
#include "platform/run.h"
#include "rider/rider.h"

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <unistd.h>

namespace {

using fuzz::program_ended;

const fuzz::memory_file launcher_file("launcher_fuzz");
const fuzz::memory_file stderr_file("launcher_fuzz_stderr");

[[noreturn]] void broken(const char* what) {
    std::fprintf(stderr, "launcher_fuzz: %s\n", what);
    std::abort();
}

// Every slot with a length holds a string shorter than it; a slot without one holds nothing; the whole list fits
// in what an insertion may hold.
void check_list(const arglist* list) {
    uint64_t size = ARGLIST_HEAD_SIZE + 2ull * list->nslots;
    for (uint16_t i = 0; i < list->nslots; ++i) {
        const uint16_t len = list->lengths[i];
        size += len;
        if (len == 0) {
            if (list->slots[i]) broken("a slot of length 0 holds a string");
            continue;
        }
        if (!list->slots[i]) broken("a slot with a length holds nothing");
        if (std::strlen(list->slots[i]) >= len) broken("a string runs beyond its slot");
    }
    if (size >= 65535) broken("a list bigger than an insertion may be");
}

void check_image(const uint8_t* data, size_t size, const mz_image& image) {
    if (image.start < static_cast<off_t>(MZ_RECORD_SIZE) || image.length <= 0) broken("an image without a header");
    if (static_cast<uint64_t>(image.start) + static_cast<uint64_t>(image.length) > size)
        broken("an image beyond the end of the file");
    if (size > MAX_FILE_BYTES) broken("a file bigger than an MZ file may be");
    if (std::memcmp(data + image.start, "\x7f" "ELF", 4) != 0) broken("an image that is not an ELF program");
    const size_t start = static_cast<size_t>(image.start), length = static_cast<size_t>(image.length);
    if (image.has_digest && crc32_update(0, data + start, length) != image.digest)
        broken("an image accepted whose digest is not the one its header names");
}

// The memory file that a start would run holds the image, and nothing else.
void check_loaded(const uint8_t* data, const mz_image& image, int mem) {
    std::string copy(static_cast<size_t>(image.length) + 1, '\0');
    const ssize_t n = ::pread(mem, copy.data(), copy.size(), 0);
    if (n != image.length || std::memcmp(copy.data(), data + image.start, static_cast<size_t>(n)) != 0)
        broken("a memory file that does not hold the image");
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    fuzz::start_program(false);
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    launcher_file.write(data, size);
    {
        fuzz::captured_stderr quiet(stderr_file);
        try {
            arglist_ptr list(read_own_arglist(launcher_file.path.c_str(), ARGLIST_SIGNATURE));
            check_list(list.get());
        } catch (const program_ended& e) {
            if (e.status != 1) broken("a report that ends with another status than 1");
        }
    }

    mz_image image;
    const int err = check_mz_file(launcher_file.fd, image);
    if (err == 0)
        check_image(data, size, image);
    else if (err != ENOEXEC)
        broken("a refusal other than ENOEXEC from a file in memory");

    int mem = -1;
    const int loaded = load_mz_image(launcher_file.fd, "launcher_fuzz_image", mem);
    if (loaded != err) broken("a load that decides otherwise than the check of the file");
    if (loaded == 0) {
        check_loaded(data, image, mem);
        ::close(mem);
    } else if (mem != -1) {
        broken("a refused load that hands back a memory file");
    }
    return 0;
}
