// The launcher: reads the argument list from its own file's header and starts the stored program with it.
#include "rider/rider.h"

#include "platform/chartype.h"
#include "platform/fatal.h"
#include "platform/files.h"
#include "platform/run.h"

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <memory>
#include <new>

namespace {

constexpr const char* kModule = "rider";

// A failed allocation through operator new ends the launcher with the report of exhaustion, like calloc's.
void out_of_memory() { FATAL("OOPS! Out of memory"); }

// Reads one record; a read that ends early without an error leaves the rest zero.
void read_record(std::FILE* in, unsigned char* bytes, size_t n, int count_for_message) {
    std::fread(bytes, n, 1, in);
    if (std::ferror(in)) FATAL("Read error _Z %d", count_for_message);
}

// What a read holds until it hands it over: freed should a report end it first (when the program's exit is a
// throw, as in the fuzz target), so that nothing is left behind.
struct free_deleter {
    void operator()(void* p) const noexcept { std::free(p); }
};
struct file_closer {
    void operator()(std::FILE* f) const noexcept { std::fclose(f); }
};

// A launcher started as /proc/self/fd/N or /dev/fd/N (the trial run of /create starts the file it wrote so) has
// read itself through that descriptor; the program it starts does not get it.
void keep_own_descriptor_from_program(const char* own_name) {
    for (const char* prefix : {"/proc/self/fd/", "/dev/fd/"}) {
        const size_t n = std::strlen(prefix);
        if (std::strncmp(own_name, prefix, n) != 0) continue;
        const char* digits = own_name + n;
        char* end = nullptr;
        const long fd = std::strtol(digits, &end, 10);
        if (is_ascii_digit(static_cast<unsigned char>(*digits)) && *end == '\0' && fd > 2 && fd < 65536)
            ::fcntl(static_cast<int>(fd), F_SETFD, FD_CLOEXEC);
        return;
    }
}

}  // namespace

unsigned launcher_hops(char* const* envp) {
    const size_t prefix = sizeof LAUNCHER_HOPS_ENTRY - 1;
    unsigned hops = 0;
    for (size_t i = 0; envp && envp[i]; ++i) {
        if (std::strncmp(envp[i], LAUNCHER_HOPS_ENTRY, prefix) != 0) continue;
        // The last entry counts; a count that is not a plain number is taken as the most.
        const char* digits = envp[i] + prefix;
        char* end = nullptr;
        unsigned long v = std::strtoul(digits, &end, 10);
        hops = (is_ascii_digit(static_cast<unsigned char>(*digits)) && *end == '\0' && v < MAX_LAUNCHER_HOPS)
                   ? static_cast<unsigned>(v)
                   : MAX_LAUNCHER_HOPS;
    }
    return hops;
}

arglist* read_arglist(std::FILE* in, uint32_t limit) {
    arglist_ptr list(static_cast<arglist*>(ZEROED(1, sizeof(arglist))));
    unsigned char head[ARGLIST_HEAD_SIZE] = {};
    read_record(in, head, sizeof head, 1);
    list->nslots = static_cast<uint16_t>(head[0] | head[1] << 8);
    list->nused = static_cast<uint16_t>(head[2] | head[3] << 8);
    list->reserved = static_cast<uint16_t>(head[4] | head[5] << 8);

    // The list must lie inside its insertion: a damaged length table is refused before anything is allocated
    // for it, so that no read goes beyond the block.
    const uint16_t n = list->nslots;
    uint64_t size = ARGLIST_HEAD_SIZE + 2ull * n;
    if (size > limit) FATAL("Sorry, the stored argument list does not fit its insertion of %ld", static_cast<long>(limit));

    list->slots = static_cast<char**>(ZEROED(static_cast<size_t>(n) + 1, sizeof(char*)));
    list->lengths = static_cast<uint16_t*>(ZEROED(static_cast<size_t>(n) + 1, sizeof(uint16_t)));
    std::unique_ptr<unsigned char, free_deleter> table_bytes(
        static_cast<unsigned char*>(ZEROED(static_cast<size_t>(n) + 1, 2)));
    unsigned char* table = table_bytes.get();
    if (n > 0) read_record(in, table, 2u * n, n);
    for (uint16_t i = 0; i < n; ++i) {
        list->lengths[i] = static_cast<uint16_t>(table[2 * i] | table[2 * i + 1] << 8);
        size += list->lengths[i];
    }
    table_bytes.reset();
    if (size > limit) FATAL("Sorry, the stored argument list does not fit its insertion of %ld", static_cast<long>(limit));

    for (uint16_t i = 0; i < n; ++i) {
        uint16_t len = list->lengths[i];
        if (len == 0) continue;
        auto* s = static_cast<char*>(ZEROED(len, 1));
        list->slots[i] = s;
        read_record(in, reinterpret_cast<unsigned char*>(s), len, len);
        s[len - 1] = '\0';  // the stored zero byte, also when the file does not hold it
    }
    return list.release();
}

arglist* read_own_arglist(const char* own_name, uint32_t signature) {
    std::unique_ptr<std::FILE, file_closer> file(std::fopen(own_name, "rbe"));
    if (!file) OPEN_FAILED("read from", own_name);
    std::FILE* in = file.get();

    insertion_place at;
    FIND_INSERTION(in, signature, at);
    const insertion_trailer& t = at.trailer;
    if (t.length >= 65535) FATAL("This insertion of %ld is almost 64K", static_cast<long>(t.length));

    arglist_ptr list(read_arglist(in, t.length));
    if (!close_stream(file.release())) FATAL("Closing file");
    return list.release();
}

void run_stored_program(const char* own_name, char* const* args, char* const* envp) {
    // The list lives as long as the launcher: its program's name is in every report that follows.
    static arglist* list = nullptr;
    list = read_own_arglist(own_name, ARGLIST_SIGNATURE);
    keep_own_descriptor_from_program(own_name);
    // Slot 0 names the program and slot 1 holds the stored text; a list without a program cannot be run.
    if (list->nslots < 2 || !list->slots[0] || !list->slots[0][0])
        FATAL("Sorry, this launcher names no program to start");
    const char* program = list->slots[0];
    const char* text = list->slots[1] ? list->slots[1] : "";

    // How many launchers in a row have started one another: refused beyond a few, so that launchers that lead
    // back to themselves (through a script, say) end with a report instead of starting each other for ever.
    const unsigned hops = launcher_hops(envp);
    if (hops >= MAX_LAUNCHER_HOPS)
        FATAL("Sorry, %u launchers in a row started one another; a launcher must start the program itself",
              hops);
    const size_t hop_prefix = sizeof LAUNCHER_HOPS_ENTRY - 1;
    auto* hop_entry = static_cast<char*>(ZEROED(hop_prefix + 12, 1));
    std::snprintf(hop_entry, hop_prefix + 12, "%s%u", LAUNCHER_HOPS_ENTRY, hops + 1);

    const size_t prefix = sizeof LAUNCHER_ENTRY - 1;
    const size_t text_len = std::strlen(text);
    auto* entry = static_cast<char*>(ZEROED(prefix + text_len + 1, 1));
    std::memcpy(entry, LAUNCHER_ENTRY, prefix);
    std::memcpy(entry + prefix, text, text_len);

    // The received entries without the old count, then the count, then the stored text's entry.
    size_t n = 0;
    if (envp)
        while (envp[n]) ++n;
    auto** env = static_cast<char**>(ZEROED(n + 3, sizeof(char*)));
    size_t kept = 0;
    for (size_t i = 0; i < n; ++i)
        if (std::strncmp(envp[i], LAUNCHER_HOPS_ENTRY, hop_prefix) != 0) env[kept++] = envp[i];
    env[kept++] = hop_entry;
    env[kept] = entry;

    size_t m = 0;
    if (args)
        while (args[m]) ++m;
    auto** argv = static_cast<char**>(ZEROED(m + 2, sizeof(char*)));
    argv[0] = list->slots[0];
    for (size_t i = 0; i < m; ++i) argv[i + 1] = args[i];

    // The stored program is the program itself, never a launcher: one that is would start the next, or itself.
    int err = start_program(program, argv, env, mz_files::refuse);
    std::free(argv);
    std::free(env);
    std::free(entry);
    std::free(hop_entry);
    if (err == ENOMEM) FATAL("OOPS! Out of memory");
    auto* shown = static_cast<char*>(ZEROED(shown_width(program) + 1, 1));
    shown_into(shown, program);
    if (err == START_REFUSED_MZ) FATAL("Sorry, %s is a launcher, not the program it should start", shown);
    if (err == START_REFUSED_OTHER_MZ)
        FATAL("Sorry, %s is an MZ program that is not a brimox launcher, not the program it should start", shown);
    FATAL("Cannot find %s -- error number=%d", shown, err);
}

void rider_main(int argc, char** argv, char** envp) {
    // The launcher runs only where it can read its own file through the name it was started with.
    std::set_new_handler(out_of_memory);
    const char* own = argc > 0 ? argv[0] : nullptr;
    std::FILE* probe = own ? std::fopen(own, "rbe") : nullptr;
    if (!probe && errno == ENOMEM) FATAL("OOPS! Out of memory");
    if (!probe) FATAL("Sorry, this file only runs under DOS 3.x");
    std::fclose(probe);
    run_stored_program(own, argv + 1, envp);
}
