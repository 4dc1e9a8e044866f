// A preloaded allocator front that fails one chosen allocation: the n-th call of malloc, calloc or realloc.
//
// BRIMOX_FAIL_ALLOC=n picks the call (counted from the start of each process image; 0 or unset fails none).
// BRIMOX_FAIL_ALLOC_LOG=path, when set, gets one line appended whenever a call is made to fail, so that a test
// can tell a run that met the failure from one that had fewer allocations than n. Operator new reaches malloc,
// so it fails too. Everything else goes to the C library's own allocator.
#include <cerrno>
#include <cstddef>
#include <cstdlib>
#include <fcntl.h>
#include <unistd.h>

extern "C" {
void* __libc_malloc(size_t size);
void* __libc_calloc(size_t count, size_t size);
void* __libc_realloc(void* p, size_t size);
}

namespace {

unsigned long calls = 0;
unsigned long chosen = 0;
bool chosen_read = false;

unsigned long parse_count(const char* text) {
    unsigned long n = 0;
    for (; text && *text >= '0' && *text <= '9'; ++text) n = n * 10 + static_cast<unsigned long>(*text - '0');
    return n;
}

void note_failure() {
    const char* log = std::getenv("BRIMOX_FAIL_ALLOC_LOG");
    if (!log) return;
    int fd = ::open(log, O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC, 0644);
    if (fd < 0) return;
    static const char line[] = "failed\n";
    (void)!::write(fd, line, sizeof line - 1);
    ::close(fd);
}

// True when this call is the one to fail.
bool fail_this_call() {
    if (!chosen_read) {
        chosen = parse_count(std::getenv("BRIMOX_FAIL_ALLOC"));
        chosen_read = true;
    }
    if (++calls != chosen || chosen == 0) return false;
    note_failure();
    errno = ENOMEM;
    return true;
}

}  // namespace

extern "C" {

void* malloc(size_t size) { return fail_this_call() ? nullptr : __libc_malloc(size); }

void* calloc(size_t count, size_t size) { return fail_this_call() ? nullptr : __libc_calloc(count, size); }

void* realloc(void* p, size_t size) { return fail_this_call() ? nullptr : __libc_realloc(p, size); }

}
