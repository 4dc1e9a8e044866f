// The run of the Linux command line: no prompt unless asked, the letters alone on standard output, reports and
// the values that found nobody on standard error, one letter per person, and a status that tells.
#include "cli/run.h"

#include "cli/check.h"
#include "cli/options.h"
#include "platform/utf8.h"
#include "cli/wanted.h"
#include "platform/command_words.h"
#include "driver/args.h"
#include "driver/mame.h"
#include "driver/merge.h"
#include "driver/pickfile.h"
#include "driver/tools.h"
#include "input/makesup.h"
#include "input/sparse.h"
#include "mail/deliver.h"
#include "mail/journal.h"
#include "mail/settings.h"
#include "mail/sink.h"
#include "mail/transport.h"
#include "pdf/sink.h"
#include "platform/console.h"
#include "platform/fatal.h"
#include "platform/files.h"
#include "platform/path.h"
#include "platform/textout.h"
#include "scanner/c.h"
#include "scanner/next.h"
#include "scanner/parse.h"
#include "scanner/tags.h"

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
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

// Outside text as a message shows it.
std::string shown(std::string_view text) {
    std::string out(shown_width(text) + 1, '\0');
    shown_into(out.data(), text);
    out.pop_back();
    return out;
}

constexpr const char* NOT_UTF8 = "not valid UTF-8 (--bytes takes the text as bytes)";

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
        if (const size_t bad = wanted.bytes ? std::string::npos : utf8_invalid_at(line); bad != std::string::npos) {
            write_finding({name, static_cast<uint32_t>(number), static_cast<uint32_t>(bad + 1), NOT_UTF8, line},
                          "error");
            program_exit(LINUX_ERROR);
        }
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
    // While messages are sent: after each, the counts so far, the share of the list still to read and the rate.
    void update_sending(const mail_delivery& d, const getter* data, off_t size) {
        if (!shown_) return;
        const auto now = std::chrono::steady_clock::now();
        if (now - last_ < std::chrono::milliseconds(250)) return;
        last_ = now;
        const delivery_counts& c = d.counts();
        char share[48] = "";
        if (size > 0 && data->kind == FILER)
            std::snprintf(share, sizeof share, ", %d%% of the list left",
                          100 - static_cast<int>(100.0 * static_cast<double>(data->file.next) /
                                                 static_cast<double>(size)));
        std::fprintf(stderr, "\rbrimox: %llu sent, %llu sent before%s, %.1f a minute\033[K",
                     static_cast<unsigned long long>(c.delivered), static_cast<unsigned long long>(c.already_delivered),
                     share, d.rate());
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
    if (copy_is_dos_text) return close_text_file(s);
    if (!ts_flush(s) || ts_close(s) != 0) fail(std::string("cannot write the copy file '") + settings.outfile.get() + "'");
}

owned_text copy_of(const std::string& s) { return text_copy(s); }

// The wanted values of the search file (read into the tag table's list) join the others.
void take_search_file_values(linux_wanted& wanted) {
    for (uint16_t i = 0; i < picks.k; ++i) {
        if (!picks.a[i]) continue;
        if (!wanted.bytes && utf8_invalid_at(picks.a[i].get()) != std::string_view::npos)
            fail(shown(settings.pickfile.get()) + ": error: the wanted value '" + shown(picks.a[i].get()) + "' is " +
                 NOT_UTF8);
        if (!wanted_add(wanted, picks.a[i].get()))
            fail(std::string(settings.pickfile.get()) + ": at most " + std::to_string(MAX_WILDCARD_VALUES) +
                 " wanted values may hold * or ?");
        picks.a[i].reset();
    }
    picks.k = 0;
}

// The seconds of SOURCE_DATE_EPOCH, which dates reproducible files, or -1 when it is not set.
long long source_date_epoch() {
    const char* text = std::getenv("SOURCE_DATE_EPOCH");
    if (!text || !*text) return -1;
    char* end = nullptr;
    errno = 0;
    const long long seconds = std::strtoll(text, &end, 10);
    if (*end != '\0' || errno != 0 || seconds < 0 || text[0] < '0' || text[0] > '9')
        fail(std::string("SOURCE_DATE_EPOCH=") + text + ": not a number of seconds since 1970");
    return seconds;
}

// The PDF sinks of the run, kept until the program ends: a document abandoned by a failure leaves nothing behind.
std::unique_ptr<pdf_sink> pdf_file, pdf_folder;

void make_pdf_sinks(const linux_options& o, letter_sinks& sinks) {
    if (o.pdf.empty() && o.pdf_dir.empty()) return;
    if (!pdf_built())
        fail("PDF support was not built into this brimox (cairo and pango were missing, or -DBRIMOX_PDF=OFF): "
             "--pdf and --pdf-dir cannot be used");
    pdf_layout layout;
    layout.font = o.font.c_str();
    layout.font_size = o.font_size;
    layout.margin = o.margin;
    layout.letter_paper = o.letter_paper;
    const long long epoch = source_date_epoch();
    const size_t slash = o.letter.rfind('/');
    const std::string title = slash == std::string::npos ? o.letter : o.letter.substr(slash + 1);
    if (!o.pdf.empty()) {
        refuse_an_input(o.pdf.c_str());
        pdf_file = std::make_unique<pdf_sink>(layout, o.pdf, false, title, epoch);
        add_sink(sinks, *pdf_file);
    }
    if (!o.pdf_dir.empty()) {
        file_identity id;
        if (!identify_file(o.pdf_dir.c_str(), &id)) fail("--pdf-dir: cannot use '" + o.pdf_dir + "': " + std::strerror(errno));
        pdf_folder = std::make_unique<pdf_sink>(layout, o.pdf_dir, true, title, epoch);
        add_sink(sinks, *pdf_folder);
    }
}

// What a --send run delivers with: the transport, the journal (read back and locked) and the delivery.
struct sending {
    std::unique_ptr<mail_transport> transport;
    mail_journal journal;
    std::unique_ptr<mail_delivery> delivery;
};

// The digest of the address list for the journal's run record: "-" for one that can be read only once.
std::string list_digest(const linux_options& o) {
    file_identity id;
    if (o.data == "-" || !identify_file(settings.datafile.get(), &id) || !id.regular_file) return "-";
    const std::string d = file_digest(settings.datafile.get());
    return d.empty() ? "-" : d;
}

// Opens the journal, says what changed since its last run and records this one's start, and makes the
// transport (connected only when the first message is to be sent).
std::unique_ptr<sending> start_sending(const linux_options& o, const mail_settings& mail) {
    auto s = std::make_unique<sending>();
    std::string error, password;
    if (!read_mail_password(mail, &password, &error)) fail(error);
    if (!s->journal.open(mail.journal, &error)) fail(error);
    journal_run run;
    run.letter = file_digest(o.letter);
    run.list = list_digest(o);
    run.settings = file_digest(o.mail);
    if (run.letter.empty()) run.letter = "-";
    if (run.settings.empty()) run.settings = "-";
    journal_run last;
    if (s->journal.last_run(&last)) {
        std::vector<std::string> changed;
        if (last.letter != run.letter) changed.emplace_back("the letter");
        // A list read from standard input has no digest: whether it changed is not known, and not said.
        if (last.list != run.list && last.list != "-" && run.list != "-") changed.emplace_back("the address list");
        if (last.settings != run.settings) changed.emplace_back("the mail settings");
        if (!changed.empty()) {
            std::string which = changed[0];
            for (size_t i = 1; i < changed.size(); ++i) which += (i + 1 == changed.size() ? " and " : ", ") + changed[i];
            std::fprintf(stderr, "brimox: %s may have changed since the journal's last run (%s): no letter it "
                         "records as delivered is sent again\n", which.c_str(), last.time.c_str());
        }
    }
    if (!s->journal.begin_run(run, &error)) fail(error);
    s->transport = make_mail_transport(mail, password, &error);
    std::fill(password.begin(), password.end(), '\0');
    if (!s->transport) {
        std::fprintf(stderr, "brimox: cannot deliver: %s (nothing was sent)\n", error.c_str());
        program_exit(LINUX_CANNOT_DELIVER);
    }
    delivery_options d;
    d.limit = o.limit;
    d.resend_doubtful = o.resend_doubtful;
    s->delivery = std::make_unique<mail_delivery>(mail, *s->transport, s->journal, d);
    return s;
}

// The closing report of a --send run and its status.
int report_sending(const linux_options& o, const mail_delivery& d, uint64_t not_reached) {
    const delivery_counts& c = d.counts();
    const uint64_t left = c.left + not_reached;
    const auto n = [](uint64_t v) { return static_cast<unsigned long long>(v); };
    if (!d.failure().empty()) {
        if (c.delivered == 0) std::fprintf(stderr, "brimox: cannot deliver: %s (nothing was sent)\n", d.failure().c_str());
        else
            std::fprintf(stderr, "brimox: delivery stopped: %s (%llu sent before)\n", d.failure().c_str(),
                         n(c.delivered));
    }
    const int sig = d.stop_signal();
    if (sig)
        std::fprintf(stderr, "brimox: stopped by %s: %llu sent this run, %llu left for a later run\n",
                     sig == SIGINT ? "SIGINT" : "SIGTERM", n(c.delivered), n(left + c.try_later));
    if (!o.quiet)
        std::fprintf(stderr, "brimox: %llu delivered, %llu already delivered, %llu refused, %llu to try later, %llu "
                     "left, %llu in doubt\n", n(c.delivered), n(c.already_delivered), n(c.refused), n(c.try_later),
                     n(left), n(c.in_doubt));
    if (sig) return 128 + sig;
    if (c.in_doubt > 0) return LINUX_IN_DOUBT;
    if (!d.failure().empty()) return LINUX_CANNOT_DELIVER;
    return c.try_later > 0 || left > 0 ? LINUX_LEFT_TO_SEND : LINUX_OK;
}

// The findings, each once, as warnings or (under --strict) as errors; true when there were any.
bool report_findings(const std::vector<finding>& found, bool as_errors) {
    for (const finding& f : found) write_finding(f, as_errors ? "error" : "warning");
    return !found.empty();
}

// A template that is not valid UTF-8 is an error, unless --bytes.
void refuse_text_not_utf8(const linux_options& o, std::string_view text) {
    finding f;
    if (o.bytes || !find_invalid_utf8(text, o.letter, &f)) return;
    write_finding(f, "error");
    program_exit(LINUX_ERROR);
}

// --check: the template's findings (against the list's fields when a list is given) and the list's own.
[[noreturn]] void run_check(const linux_options& o) {
    std::string text;
    if (!read_whole_file(o.letter, &text)) fail("cannot read '" + o.letter + "': " + std::strerror(errno));
    refuse_text_not_utf8(o, text);
    std::string datafile = o.data == "-" ? "/dev/stdin" : o.data;
    if (datafile.empty() && !o.search.empty()) {
        owned_text named, key;
        read_pickfile(o.search.c_str(), named, key);
        if (named) datafile = named.get();
    }
    list_fields fields;
    fields.bytes = o.bytes;
    std::vector<finding> found, in_list;
    if (!datafile.empty()) read_list_fields(datafile.c_str(), o.force, o.bytes, fields, in_list);
    check_letter(text, o.letter, fields, found);
    found.insert(found.end(), in_list.begin(), in_list.end());
    program_exit(report_findings(found, o.strict) ? LINUX_NEEDS_A_LOOK : LINUX_OK);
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
    if (o.check) run_check(o);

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
    wanted.bytes = o.bytes;
    display_columns = !o.bytes;
    for (const std::string& v : o.to)
        if (!o.bytes && utf8_invalid_at(v) != std::string::npos)
            fail("--to='" + shown(v) + "': " + NOT_UTF8);
        else if (!wanted_add(wanted, v))
            usage_failure("--to=" + v + ": at most " + std::to_string(MAX_WILDCARD_VALUES) +
                          " wanted values may hold * or ?");
    for (const std::string& f : o.to_files) read_values_file(f, wanted);

    const bool stdin_taken = o.data == "-" || std::ranges::find(o.to_files, "-") != o.to_files.end();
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

    // The template's findings are known once the first person has been read (the list's fields then known), and
    // are reported before the copy file is opened: under --strict nothing is written.
    std::string letter_text;
    const bool letter_read = read_whole_file(o.letter, &letter_text);
    getter_ptr data;
    {
        input_place place(settings.datafile.get());
        data.reset(getter_open_file(settings.datafile.get()));
    }
    sparse_rec r{};
    r.getter_ = data.get();
    r.suptab = settings.force ? FORCED_START_SUPTAB : FREE_TAGFILL_SUPTAB;
    r.force = settings.force;
    const auto read_person = [&] {
        {
            input_place place(settings.datafile.get(), &r.item_line);
            sparse_read(r);
        }
        if (r.retval == EQUALS_EQUALS_SUP) return true;
        if (r.retval == DATA_DEFINE_EOF_SUP || r.retval == TAGFILL_EOF_SUP || r.retval == TAGNAME_EOF_SUP) return false;
        report_syntax_error(data.get(), "this is not an address list");
    };
    list_place closed = place_of(data.get());
    if (letter_read) refuse_text_not_utf8(o, letter_text);
    bool more = read_person();
    if (more && !o.bytes && !values_are_utf8()) report_value_not_utf8(data.get(), settings.datafile.get());
    if (letter_read) {
        list_fields fields;
        fields.bytes = o.bytes;
        fields.known = more;
        if (more) note_tag_table(fields);
        std::vector<finding> found;
        check_letter(letter_text, o.letter, fields, found);
        if (report_findings(found, o.strict) && o.strict) program_exit(LINUX_ERROR);
    }
    letter_text = std::string();

    text_stream* out = ts_stdout();
    ts_set_unix_text(out, !o.dos_text);
    if (diag_stream) {
        ts_printf(diag_stream, ".pick. datafile= %s pickname= %s\n", settings.datafile.get(), settings.pickname.get());
        dump_tags(diag_stream);
    }
    text_stream* copy = nullptr;
    if (settings.outfile) {
        refuse_an_input(settings.outfile.get());
        copy = open_for_writing(settings.outfile.get());
        ts_set_unix_text(copy, !o.dos_text);
        copy_is_dos_text = o.dos_text;
    }
    copy_file_sink copy_sink(copy, close_copy_file);
    letter_sinks sinks;
    const bool pdf = !o.pdf.empty() || !o.pdf_dir.empty();
    mail_settings mail;
    const bool mailing = !o.mail.empty();
    if (mailing && !read_mail_settings(o.mail, &mail, &error)) fail(error);
    mail_sink messages(mail, o.eml);
    std::unique_ptr<sending> send;
    if (o.send) {
        send = start_sending(o, mail);
        messages.deliver_with(send->delivery.get());
    }
    // The PDF sinks come first, so that a person's PDF is complete (and in place) before the sinks after them
    // see the letter's end: a message that attaches it finds it whole. Letters written as PDF or composed as
    // messages are not shown as well (the spooler still gets them under --print).
    make_pdf_sinks(o, sinks);
    if (mailing)
        add_sink(sinks, messages);
    else if (!pdf || o.print)
        add_sink(sinks, letters_sink());
    if (copy) add_sink(sinks, copy_sink);
    if (o.confirm) ask_before_the_first_page();

    letter_template letter;
    const auto key_length = static_cast<uint32_t>(std::strlen(settings.pickname.get()));
    tag_hint hint;
    uint64_t persons = 0, letters = 0;
    uint64_t not_reached = 0;  // persons whose letter a stopped --send run does not make
    bool left_out = false;  // a person whose key cannot name a PDF file
    progress_line progress(!o.quiet && !o.verbose && stderr_is_terminal());
    const off_t list_size = getter_file_size(data.get());
    for (; more; more = read_person()) {
        closed = place_of(data.get());
        if (!o.bytes && !values_are_utf8()) report_value_not_utf8(data.get(), settings.datafile.get());
        ++persons;
        if (o.verbose) ts_message(".", 1);
        progress.update(persons, letters, data.get(), list_size);
        const tag_record* key_tag = tag_with_hint(settings.pickname.get(), key_length, &hint);
        if (!key_tag || !key_tag->tagfill) continue;
        const char* value = key_tag->tagfill.get();
        owned_text resolved;
        // A value known plain and short (its fill_plain says so, and it still ends there) holds no reference.
        const size_t known = key_tag->fill_plain - size_t{1};
        const bool plain = known < TEXT_BLOCK_MIN && value[known] == '\0';
        if (!plain && std::strchr(value, '<')) value = resolved_key(key_tag, resolved);
        if (!wanted_person(wanted, value)) continue;
        if (send && send->delivery->stop_signal() != 0) {
            ++not_reached;
            continue;
        }
        if (o.verbose) {
            const std::string banner = std::string("\n--------< letter= ") + key_tag->tagfill.get() + " >----------\n";
            ts_message(banner.data(), banner.size());
        }
        progress.clear();
        if (pdf_folder && !pdf_folder->person(settings.pickname.get(), value, persons, settings.datafile.get())) {
            left_out = true;
            continue;
        }
        if (mailing) messages.set_key(value);
        print_letter(letter, settings.letterfile.get(), sinks);
        ++letters;
        if (send) progress.update_sending(*send->delivery, data.get(), list_size);
    }
    progress.clear();
    data.reset();
    std::vector<finding> unclosed;
    find_unclosed_person(settings.datafile.get(), closed, unclosed);
    if (send) send->delivery->finish();
    if (mailing) {
        messages.end_run();
    } else {
        letters_sink().end_run();
        ts_flush(out);
        if (letter_stream_status(out) != LETTERS_WRITTEN) fail("cannot write the letters to standard output");
    }
    if (copy) copy_sink.end_run();
    if (pdf_file) pdf_file->end_run();
    if (pdf_folder) pdf_folder->end_run();
    if (diag_stream) {
        text_stream* d = diag_stream;
        diag_stream = nullptr;
        close_text_file(d);
    }
    bool nobody = false;
    for (size_t i = 0; i < wanted.given.size(); ++i) {
        if (wanted.found[i] != 0) continue;
        std::fprintf(stderr, "brimox: no person whose %s matches %s\n", settings.pickname.get(), wanted.given[i].c_str());
        nobody = true;
    }
    const bool unclosed_is_error = report_findings(unclosed, o.strict) && o.strict;
    if (o.verbose) std::fputs("\nMerge complete\n", stderr);
    if (send) {
        const int status = report_sending(o, *send->delivery, not_reached);
        if (status != LINUX_OK && status != LINUX_LEFT_TO_SEND) program_exit(status);
        program_exit(left_out || unclosed_is_error ? LINUX_ERROR
                     : nobody || send->delivery->counts().refused > 0 ? LINUX_NEEDS_A_LOOK
                                                                      : status);
    }
    if (mailing && !o.quiet)
        std::fprintf(stderr, "brimox: %llu messages composed, %llu refused (a dry run: nothing was sent)\n",
                     static_cast<unsigned long long>(messages.composed()),
                     static_cast<unsigned long long>(messages.refused()));
    program_exit(left_out || unclosed_is_error           ? LINUX_ERROR
                 : nobody || messages.refused() > 0 ? LINUX_NEEDS_A_LOOK
                                                    : LINUX_OK);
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
