// libFuzzer target for the search file: read_pickfile on the input, checking the names it hands back, the
// wanted values, the store and the table stack after every read that returns.
//
// Input: the whole search file.
#include "driver/pickfile.h"
#include "input/makesup.h"
#include "input/sparse.h"
#include "fuzz_support.h"
#include "platform/fatal.h"
#include "platform/textout.h"
#include "scanner/c.h"
#include "scanner/next.h"
#include "scanner/parse.h"

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <fcntl.h>
#include <string>
#include <sys/mman.h>
#include <unistd.h>

namespace {

using fuzz::program_ended;

const fuzz::memory_file input_file("pickfile_fuzz");

[[noreturn]] void broken(const char* what) {
    std::fprintf(stderr, "pickfile_fuzz: %s (store.k=%d, depth=%d, picks.k=%d, tagnos.k=%d)\n", what, store.k,
                 table_stack.k, picks.k, tagnos.k);
    std::abort();
}

void check_after_read(const owned_text& datafile, const owned_text& pickname) {
    if (store.k != 0 || table_stack.k != 0) broken("the reader left the store or the table stack changed");
    if (!datafile || !pickname) broken("a search file read without its two names");
    if (picks.k > picks.len) broken("more wanted values than the list holds");
    for (int i = 0; i < picks.k; ++i)
        if (!picks.a[i]) broken("an absent wanted value");
    for (int i = picks.k; i < picks.len; ++i)
        if (picks.a[i]) broken("a wanted value beyond the end of the list");
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    fuzz::start_program(true);

    diag_stream = ts_open_file("/dev/null");

    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    input_file.write(data, size);
    owned_text datafile = text_copy("given.lst");
    owned_text pickname = text_copy("GivenKey");
    try {
        read_pickfile(input_file.path.c_str(), datafile, pickname);
        check_after_read(datafile, pickname);
    } catch (const program_ended&) {
        // A syntax error or a fatal report: the program would have ended here.
    }
    test_core::reset_state();
    return 0;
}
