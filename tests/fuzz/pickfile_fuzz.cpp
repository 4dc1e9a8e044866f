// libFuzzer target for the search file: read_pickfile on the input, checking the names it hands back, the
// wanted values, the store and the table stack after every read that returns.
//
// Input: the whole search file.
#include "driver/mame.h"
#include "driver/pickfile.h"
#include "input/makesup.h"
#include "input/sparse.h"
#include "platform/fatal.h"
#include "platform/textout.h"
#include "scanner/c.h"
#include "scanner/parse.h"

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <fcntl.h>
#include <string>
#include <sys/mman.h>
#include <unistd.h>

namespace {

struct program_ended {
    int status;
};

[[noreturn]] void throwing_exit(int status) { throw program_ended{status}; }

int memfd = -1;
std::string memfd_name;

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

void reset_state() {
    for (int i = 0; i < tags.len; ++i) tags.a[i] = tag_record{};
    for (int i = 0; i < picks.len; ++i) picks.a[i].reset();
    tagnos.k = picks.k = 0;
    store.k = 0;
    table_stack.k = 0;
    fieldno = 0;
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    int null_fd = ::open("/dev/null", O_RDONLY);
    if (null_fd >= 0) {
        ::dup2(null_fd, 0);
        ::close(null_fd);
    }
    set_exit_hook(throwing_exit);
    init_lists();
    make_tables();
    make_sup_tables();

    diag_stream = ts_open_file("/dev/null");

    memfd = ::memfd_create("pickfile_fuzz", 0);
    if (memfd < 0) broken("memfd_create failed");
    memfd_name = "/proc/self/fd/" + std::to_string(memfd);
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (::ftruncate(memfd, 0) != 0 || (size > 0 && ::pwrite(memfd, data, size, 0) != static_cast<ssize_t>(size)))
        broken("memfd write failed");
    owned_text datafile = text_copy("given.lst");
    owned_text pickname = text_copy("GivenKey");
    try {
        read_pickfile(memfd_name.c_str(), datafile, pickname);
        check_after_read(datafile, pickname);
    } catch (const program_ended&) {
        // A syntax error or a fatal report: the program would have ended here.
    }
    reset_state();
    return 0;
}
