// The run of the Linux command line: no prompt unless asked, the letters alone on standard output, reports and
// the values that found nobody on standard error, one letter per person, and a status that tells.
#include "cli/run.h"

#include "cli/options.h"
#include "cli/wanted.h"
#include "cli/words.h"
#include "driver/args.h"
#include "driver/mame.h"
#include "driver/merge.h"
#include "driver/pickfile.h"
#include "driver/tools.h"
#include "input/makesup.h"
#include "input/sparse.h"
#include "mail/settings.h"
#include "mail/sink.h"
#include "platform/console.h"
#include "platform/fatal.h"
#include "platform/files.h"
#include "platform/path.h"
#include "platform/textout.h"
#include "scanner/c.h"
#include "scanner/next.h"
#include "scanner/parse.h"
#include "scanner/tags.h"

#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

namespace {

constexpr const char* VERSION_TEXT = "brimox 1.1\n";

int saved_argc = 0;
char** saved_argv = nullptr;

[[noreturn]] void fail(const std::string& text) {
    std::fprintf(stderr, "brimox: %s\n", text.c_str());
    program_exit(LINUX_ERROR);
}

[[noreturn]] void usage_failure(const std::string& text) {
    std::fprintf(stderr, "brimox: %s\nTry 'brimox --help' for more information.\n", text.c_str());
    program_exit(LINUX_ERROR);
}

// Text for standard output that a query answers with, and the status: a reader that went away ends the program as
// a filter ends.
[[noreturn]] void answer(const char* text) {
    std::fputs(text, stdout);
    if (std::fflush(stdout) == 0 && !std::ferror(stdout)) program_exit(LINUX_OK);
    if (errno == EPIPE) program_exit_reader_gone();
    fail(std::string("cannot write to standard output: ") + std::strerror(errno));
}

// The wanted values of a --to-file: one a line, blank lines and lines starting with '#' skipped.
void read_values_file(const std::string& name, linux_wanted& wanted) {
    std::FILE* f = name == "-" ? stdin : std::fopen(name.c_str(), "rbe");
    if (!f) fail("cannot read '" + name + "': " + std::strerror(errno));
    std::string line;
    unsigned long number = 0;
    for (int c = 0; c != EOF;) {
        line.clear();
        while ((c = std::getc(f)) != EOF && c != '\n') line += static_cast<char>(c);
        if (c == EOF && line.empty()) break;
        ++number;
        if (!line.empty() && line.back() == '\r') line.pop_back();
        if (line.empty() || line[0] == '#') continue;
        if (!wanted_add(wanted, line))
            fail(name + ":" + std::to_string(number) + ": at most " + std::to_string(MAX_WILDCARD_VALUES) +
                 " wanted values may hold * or ? (--to-file)");
    }
    const bool failed = std::ferror(f) != 0;
    if (f != stdin) std::fclose(f);
    if (failed) fail("cannot read '" + name + "': " + std::strerror(errno));
}

// One line of progress on a terminal, redrawn now and then and cleared at the end.
class progress_line {
public:
    explicit progress_line(bool shown) : shown_(shown), start_(std::chrono::steady_clock::now()) {}
    void update(uint64_t persons, uint64_t letters, const getter* data, off_t size) {
        if (!shown_ || (persons & 1023) != 0) return;
        const auto now = std::chrono::steady_clock::now();
        if (now - start_ < std::chrono::seconds(1) || now - last_ < std::chrono::milliseconds(250)) return;
        last_ = now;
        char share[32] = "";
        if (size > 0 && data->kind == FILER)
            std::snprintf(share, sizeof share, ", %d%% of the list",
                          static_cast<int>(100.0 * static_cast<double>(data->file.tell) / static_cast<double>(size)));
        std::fprintf(stderr, "\rbrimox: %llu persons read, %llu letters written%s\033[K",
                     static_cast<unsigned long long>(persons), static_cast<unsigned long long>(letters), share);
        std::fflush(stderr);
        drawn_ = true;
    }
    void clear() {
        if (!drawn_) return;
        std::fputs("\r\033[K", stderr);
        std::fflush(stderr);
        drawn_ = false;
    }

private:
    bool shown_;
    bool drawn_ = false;
    std::chrono::steady_clock::time_point start_, last_;
};

// The copy file of a Linux run: Unix text, or DOS text with its byte 26 under --dos-text.
bool copy_is_dos_text = false;
void close_copy_file(text_stream* s) {
    if (copy_is_dos_text) return close_dos_text_file(s);
    if (!ts_flush(s) || ts_close(s) != 0) fail(std::string("cannot write the copy file '") + settings.outfile.get() + "'");
}

owned_text copy_of(const std::string& s) { return text_copy(s); }

// The wanted values of the search file (read into the tag table's list) join the others.
void take_search_file_values(linux_wanted& wanted) {
    for (uint16_t i = 0; i < picks.k; ++i) {
        if (!picks.a[i]) continue;
        if (!wanted_add(wanted, picks.a[i].get()))
            fail(std::string(settings.pickfile.get()) + ": at most " + std::to_string(MAX_WILDCARD_VALUES) +
                 " wanted values may hold * or ?");
        picks.a[i].reset();
    }
    picks.k = 0;
}

[[noreturn]] void run_linux_form(int argc, char** argv) {
    linux_options o;
    std::string error;
    if (!read_linux_options(argc, argv, &o, &error)) usage_failure(error);
    if (o.help) answer(LINUX_HELP);
    if (o.version) answer(VERSION_TEXT);
    use_linux_reports();
    use_names_as_given();
    resolved_run_begin();
    // Nothing the option grammar may have set stays.
    for (uint16_t i = 0; i < picks.k; ++i) picks.a[i].reset();
    picks.k = 0;

    settings = setting_record{};
    settings.sort = true;
    settings.letterfile = copy_of(o.letter);
    if (!o.search.empty()) settings.pickfile = copy_of(o.search);
    settings.datafile = o.data.empty() ? nullptr : copy_of(o.data == "-" ? "/dev/stdin" : o.data);
    settings.pickname = copy_of(o.key.empty() ? "IDCode" : o.key);
    if (!o.out.empty()) settings.outfile = copy_of(o.out);
    settings.ff = o.form_feed;
    settings.wait = o.wait;
    settings.force = o.force;
    settings.diag = !o.diag.empty();
    if (settings.diag) diag_file_name = o.diag.c_str();

    static std::vector<std::string> command_words;
    static std::vector<char*> command;
    if (o.print) {
        if (!split_command(o.print_command, &command_words, &error)) usage_failure("--print: " + error);
        for (std::string& w : command_words) command.push_back(w.data());
        command.push_back(nullptr);
        printer_command = command.data();
        settings.print = true;
    }

    linux_wanted wanted;
    for (const std::string& v : o.to)
        if (!wanted_add(wanted, v))
            usage_failure("--to=" + v + ": at most " + std::to_string(MAX_WILDCARD_VALUES) +
                          " wanted values may hold * or ?");
    for (const std::string& f : o.to_files) read_values_file(f, wanted);

    const bool stdin_is_data = o.data == "-";
    const bool stdin_taken = stdin_is_data || [&] {
        for (const std::string& f : o.to_files)
            if (f == "-") return true;
        return false;
    }();
    // Standard input carries data: keys come from the terminal, and a prompt without one says so.
    if (stdin_taken && !console_keys_from_terminal()) {
        if (o.confirm || o.wait)
            fail(std::string("--confirm and --wait ask at the terminal, and there is none: /dev/tty: ") +
                 std::strerror(errno));
        console_without_keys("brimox: the letter asks at the terminal (\\P), and there is none: standard input "
                             "carries data\n");
    }

    // The search file names the list and the key unless --data and --key do.
    open_diagnostic_file(o.verbose);
    if (settings.pickfile) {
        owned_text datafile, pickname;
        read_pickfile(settings.pickfile.get(), datafile, pickname);
        if (!settings.datafile) settings.datafile = std::move(datafile);
        if (o.key.empty()) settings.pickname = std::move(pickname);
        take_search_file_values(wanted);
    }
    if (!settings.datafile) usage_failure("no address list: give --data FILE, or a search file that names one");
    wanted_ready(wanted);
    check_outputs_once_the_list_is_known();

    text_stream* out = ts_stdout();
    ts_set_unix_text(out, !o.dos_text);
    if (diag_stream) {
        ts_printf(diag_stream, ".pick. datafile= %s pickname= %s\n", settings.datafile.get(), settings.pickname.get());
        dump_tags(diag_stream);
    }
    text_stream* copy = nullptr;
    if (settings.outfile) {
        refuse_an_output_that_is_an_input(settings.outfile.get());
        copy = open_output_file(settings.outfile.get());
        ts_set_unix_text(copy, !o.dos_text);
        copy_is_dos_text = o.dos_text;
    }
    copy_file_sink copy_sink(copy, close_copy_file);
    letter_sinks sinks;
    mail_settings mail;
    const bool mailing = !o.mail.empty();
    if (mailing && !read_mail_settings(o.mail, &mail, &error)) fail(error);
    mail_sink messages(mail, o.eml);
    add_sink(sinks, mailing ? static_cast<letter_sink&>(messages) : letters_sink());
    if (copy) add_sink(sinks, copy_sink);
    if (o.confirm) ask_before_the_first_page();

    getter_ptr data;
    {
        input_place place(settings.datafile.get());
        data.reset(getter_open_file(settings.datafile.get()));
    }
    sparse_rec r{};
    r.getter_ = data.get();
    r.suptab = settings.force ? FORCED_START_SUPTAB : FREE_TAGFILL_SUPTAB;
    r.force = settings.force;
    letter_template letter;
    const auto key_length = static_cast<uint32_t>(std::strlen(settings.pickname.get()));
    tag_hint hint;
    uint64_t persons = 0, letters = 0;
    progress_line progress(!o.quiet && !o.verbose && stderr_is_terminal());
    const off_t list_size = getter_file_size(data.get());
    for (;;) {
        {
            input_place place(settings.datafile.get(), &r.item_line);
            sparse_read(r);
        }
        if (r.retval != EQUALS_EQUALS_SUP) {
            if (r.retval == DATA_DEFINE_EOF_SUP || r.retval == TAGFILL_EOF_SUP || r.retval == TAGNAME_EOF_SUP) break;
            report_syntax_error(data.get(), "this is not an address list");
        }
        ++persons;
        if (o.verbose) ts_message(".", 1);
        progress.update(persons, letters, data.get(), list_size);
        const tag_record* key_tag = tag_with_hint(settings.pickname.get(), key_length, &hint);
        if (!key_tag || !key_tag->tagfill) continue;
        const char* value = key_tag->tagfill.get();
        owned_text resolved;
        if (std::strchr(value, '<')) value = resolved_key(key_tag, resolved);
        if (!wanted_person(wanted, value)) continue;
        if (o.verbose) {
            const std::string banner = std::string("\n--------< letter= ") + key_tag->tagfill.get() + " >----------\n";
            ts_message(banner.data(), banner.size());
        }
        progress.clear();
        if (mailing) messages.set_key(value);
        print_letter(letter, settings.letterfile.get(), sinks);
        ++letters;
    }
    progress.clear();
    data.reset();
    if (mailing) {
        messages.end_run();
    } else {
        letters_sink().end_run();
        ts_flush(out);
        if (letter_stream_status(out) != LETTERS_WRITTEN) fail("cannot write the letters to standard output");
    }
    if (copy) copy_sink.end_run();
    if (diag_stream) {
        text_stream* d = diag_stream;
        diag_stream = nullptr;
        close_dos_text_file(d);
    }
    bool nobody = false;
    for (size_t i = 0; i < wanted.given.size(); ++i) {
        if (wanted.found[i] != 0) continue;
        std::fprintf(stderr, "brimox: no person whose %s matches %s\n", settings.pickname.get(), wanted.given[i].c_str());
        nobody = true;
    }
    if (o.verbose) std::fputs("\nMerge complete\n", stderr);
    if (mailing && !o.quiet)
        std::fprintf(stderr, "brimox: %llu messages composed, %llu refused (a dry run: nothing was sent)\n",
                     static_cast<unsigned long long>(messages.composed()),
                     static_cast<unsigned long long>(messages.refused()));
    program_exit(nobody || messages.refused() > 0 ? LINUX_NEEDS_A_LOOK : LINUX_OK);
}

// A line the option grammar cannot read is the Linux command line's when it is meant as one.
void read_again_as_linux() {
    if (looks_like_linux_options(saved_argc, saved_argv)) run_linux_form(saved_argc, saved_argv);
}

bool started_by_a_launcher(char** envp) {
    for (char** e = envp; e && *e; ++e)
        if (std::strncmp(*e, "tolvanik.arg=", 13) == 0) return true;
    return false;
}

}  // namespace

int brimox_entry(int argc, char** argv, char** envp) {
    if (started_by_a_launcher(envp)) return brimox_main(argc, argv, envp);
    saved_argc = argc;
    saved_argv = argv;
    if (starts_linux_options(argc, argv)) {
        start_up(argc, argv);
        run_linux_form(argc, argv);
    }
    unreadable_line_hook = read_again_as_linux;
    return brimox_main(argc, argv, envp);
}
