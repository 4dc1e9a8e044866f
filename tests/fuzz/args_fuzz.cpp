// libFuzzer target for the argument text: parse_arguments over the two default texts and the command-line words,
// then the commit of what it read, checking the option record, the wanted values, the store and the table stack.
//
// Input: pieces separated by NUL bytes (which no environment entry or word can hold): the first is the value of
// "tolvanik.def", the second that of "tolvanik.arg", each further one a command-line word (at most 32).
//
// /create is not run: this target defines create_launcher itself, so the linker takes that definition and leaves
// the launcher writer (launch/create.cpp, whose only outside name it is) out of the binary. Reaching it ends the
// input like the real one ends the program; what the real one then does with the text is not fuzzed here.
#include "driver/args.h"
#include "driver/merge.h"
#include "input/getter.h"
#include "launch/create.h"
#include "fuzz_support.h"
#include "platform/fatal.h"
#include "platform/textout.h"
#include "scanner/c.h"
#include "scanner/parse.h"

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <fcntl.h>
#include <string>
#include <string_view>
#include <unistd.h>
#include <vector>

namespace {

using fuzz::program_ended;

constexpr size_t MAX_WORDS = 32;

[[noreturn]] void broken(const char* what) {
    std::fprintf(stderr, "args_fuzz: %s (store.k=%d, depth=%d, to_count=%d, picks.k=%d, wildcards=%d)\n", what,
                 store.k, table_stack.k, opts.to_count, picks.k, wildcard_answers.k);
    std::abort();
}

void check_scanner() {
    if (store.k != 0 || table_stack.k != 0) broken("the store or the table stack was left changed");
}

void check_options() {
    check_scanner();
    if (opts.to_capacity != TO_CAPACITY || !opts.to_list) broken("the wanted-value slots are gone");
    if (opts.to_count >= opts.to_capacity) broken("more /to values than the slots hold");
    for (uint16_t i = 0; i < opts.to_count; ++i)
        if (!opts.to_list[i]) broken("an absent /to value");
    if (wildcard_answers.k > wildcard_answers.len) broken("more wildcard answers than the list holds");
}

void check_committed() {
    check_scanner();
    if (!options_text) broken("no options text after a commit");
    for (int i = 0; i < picks.k; ++i)
        if (!picks.a[i]) broken("an absent wanted value");
}

}  // namespace

struct create_reached {};

// In place of the launcher writer: the first pass hands over with a live ARGER and the mark before its "/".
void create_launcher(const std::string&, getter* snapshot, const getter* option_mark, getter* source,
                     const char*, const trial_files&) {
    if (!snapshot || snapshot->kind != ARGER || !option_mark || option_mark->kind != ARGER || !source ||
        source->kind != ARGER)
        broken("create_launcher called without its argument sources");
    check_scanner();
    throw create_reached{};
}

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    fuzz::start_program(false, true);
    program_path = "/usr/local/bin/brimox";
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    std::vector<std::string> pieces;
    std::string_view input(reinterpret_cast<const char*>(data), size);
    for (;;) {
        size_t nul = input.find('\0');
        pieces.emplace_back(input.substr(0, nul));
        if (nul == std::string_view::npos || pieces.size() == 2 + MAX_WORDS) break;
        input.remove_prefix(nul + 1);
    }
    std::vector<std::string> env_texts = {"tolvanik.def=" + pieces[0],
                                          "tolvanik.arg=" + (pieces.size() > 1 ? pieces[1] : std::string()),
                                          "PATH=/usr/bin:/bin"};
    std::vector<std::string> words = {"brimox"};
    for (size_t i = 2; i < pieces.size(); ++i) words.push_back(pieces[i]);

    std::vector<char*> envp, argv;
    for (auto& t : env_texts) envp.push_back(t.data());
    envp.push_back(nullptr);
    for (auto& w : words) argv.push_back(w.data());
    argv.push_back(nullptr);
    static const char* const names[] = {"tolvanik.def", "tolvanik.arg", nullptr};

    try {
        set_default_options();
        bool ok = parse_arguments(envp.data(), argv.data(), names);
        check_options();
        if (ok && !opts.usage) {
            commit_options(opts, options_text);
            check_committed();
        }
    } catch (const program_ended&) {
        // A fatal report: the program would have ended here.
    } catch (const create_reached&) {
        // /create would have written and started a launcher here.
    }
    test_core::reset_state();
    return 0;
}
