// The merge run: diagnostic and copy files, the first-page prompt, one letter per match, the end report.
#include "driver/mame.h"

#include "driver/merge.h"
#include "driver/pickfile.h"
#include "driver/tools.h"
#include "driver/wanted.h"
#include "input/makesup.h"
#include "input/sparse.h"
#include "platform/chartype.h"
#include "platform/console.h"
#include "platform/fatal.h"
#include "platform/files.h"
#include "platform/path.h"
#include "platform/textout.h"
#include "platform/words.h"
#include "scanner/c.h"
#include "scanner/next.h"
#include "scanner/parse.h"
#include "scanner/tags.h"
#include "scanner/xfer.h"

#include <algorithm>
#include <charconv>
#include <cstdio>
#include <cstring>
#include <string>
#include <string_view>

namespace {

constexpr const char* kModule = "mame";

constexpr int END_OF_FILE_MARK = 26;

}  // namespace

text_stream* open_for_writing(const char* name) {
    text_stream* s = ts_open_file(name);
    if (!s) report_open_failure("write to", name);
    return s;
}

// The byte 26 and the close of the copy file or "diagfile".
void close_text_file(text_stream* s) {
    ts_put_raw(s, END_OF_FILE_MARK);
    if (!ts_flush(s)) FATAL("Write error %dx%d", 1, 1);
    if (ts_close(s) != 0) FATAL("Closing file");
}

namespace {

// Which of the run's files the identity is: the letter template, the search file, the address list (while a
// search file is read, also the list its pick line has named so far) and, when asked, "diagfile". Sets what it
// is and its name; false when it is none of them.
bool is_a_file_of_the_run(const file_identity& out, bool diagfile_too, const char** what, const char** name) {
    const struct {
        const char* what;
        const char* name;
    } files[] = {
        {"the letter template", settings.letterfile.get()},
        {"the search file", settings.pickfile.get()},
        {"the address list", settings.datafile.get()},
        {"the address list", pick_line_datafile()},
        {"the diagnostic file", diagfile_too ? diag_file_name : nullptr},
    };
    for (const auto& f : files) {
        file_identity other;
        if (!f.name || !identify_file(host_path(f.name), &other) || !same_file(out, other)) continue;
        *what = f.what;
        *name = f.name;
        return true;
    }
    return false;
}

[[noreturn]] void refuse_output(const char* output, const char* what, const char* name) {
    if (linux_reports_used())
        std::fprintf(stderr, "brimox: cannot write to '%s': it is %s '%s'\n", output, what, name);
    else
        std::fprintf(stderr, "Sorry, Can't write to file %s: it is %s %s\n", output, what, name);
    program_exit(1);
}

}  // namespace

// Refuses an output file that is one of the files of the run: opening it for writing would empty it. A file that
// does not exist yet, or a device such as /dev/null, cannot be one of them. "diagfile" is among them when it is
// opened already (before that, the output checked is "diagfile" itself).
void refuse_an_input(const char* output) {
    file_identity out;
    if (!identify_file(host_path(output), &out) || out.character_device) return;
    const char* what;
    const char* name;
    if (is_a_file_of_the_run(out, diag_stream != nullptr, &what, &name))
        refuse_output(output, what, name);
}

namespace {

// "diagfile" is opened before the search file is read, but its trace is held back until the search file has
// named the address list: only then is it known not to be one of the inputs, and emptied and written.
bool diagnostic_file_is_an_input(const char** what, const char** name) {
    file_identity out;
    return !ts_identify(diag_stream, &out) || (!out.character_device && is_a_file_of_the_run(out, false, what, name));
}

// At an exit while the search file is read (an error in it), the trace so far is written unless "diagfile" is
// one of the files named by then.
bool diagnostic_file_may_be_written() {
    const char* what;
    const char* name;
    return diag_stream && !diagnostic_file_is_an_input(&what, &name);
}

void release_diagnostic_file() {
    const char* what = nullptr;
    const char* name = nullptr;
    if (diagnostic_file_is_an_input(&what, &name)) {
        ts_drop(diag_stream);
        diag_stream = nullptr;
        if (what) refuse_output("diagfile", what, name);
        report_open_failure("write to", "diagfile");
    }
    if (!ts_release(diag_stream)) FATAL("Write error %dx%d", 1, 1);
}

// Standard output that is a regular file among the run's inputs (">> list", "1<> template") would have the
// letters read back as records or written over the input: refused before anything goes there. When standard error
// is that file too, the refusal cannot be written without writing into the input, and only the status tells.
void refuse_standard_output_onto_an_input() {
    file_identity out;
    if (!identify_descriptor(1, &out) || !out.regular_file) return;
    const char* what;
    const char* name;
    if (!is_a_file_of_the_run(out, false, &what, &name)) return;
    ts_drop(ts_stdout());
    file_identity err;
    if (!ts_stderr_taken() && !(identify_descriptor(2, &err) && same_file(out, err)))
        std::fprintf(stderr, linux_reports_used() ? "brimox: cannot write the letters to standard output: it is %s '%s'\n"
                                                  : "Sorry, Can't write the letters to standard output: it is %s %s\n",
                     what, name);
    else
        std::fflush(stderr);  // what it held goes with the descriptor: nothing of it reaches the file
    program_exit(1);
}

void first_page_prompt(const std::string& name) {
    for (;;) {
        std::fprintf(stderr,
                     "\n%s %s\n------------------------------------------------\n"
                     "Press ENTER    -- When ready to print first page\n"
                     "      Q        -- To quit merge\n-> ",
                     name.c_str(), options_text ? options_text.get() : "");
        switch (read_key()) {
        case '\n':
        case '\r':
        case 'G':
        case 'g': std::fputs("\n", stderr); return;
        case 'Q':
        case 'q':
            std::fputs("\n", stderr);
            program_exit(quit_status_at_prompt());
        default: std::fputs("? ----Please respond <enter>, Q, or q----\a\n", stderr); break;
        }
    }
}

void check_standard_output() {
    ts_flush(ts_stdout());
    if (letter_stream_status(ts_stdout()) != LETTERS_WRITTEN) FATAL("Can't write the letters to standard output");
}

owned_text lowercase_copy(const char* text) {
    owned_text copy = text_copy(text);
    lower_in_place(copy.get());
    return copy;
}

// A message to standard error put together in a buffer and written with one call when it is complete (a longer
// one goes out a bufferful at a time). The merge writes two for every person.
class message {
public:
    message() = default;
    message(const message&) = delete;
    message& operator=(const message&) = delete;
    ~message() { flush(); }

    message& operator<<(std::string_view s) {
        // A short text that fits (a key, a number, the count line) is copied without a library call.
        if (s.size() < 64 && s.size() <= sizeof buf_ - n_) {
            if (s.size() < 32) {
                copy_short(buf_ + n_, s.data(), s.size());
            } else {
                // 32 to 63 bytes (the count line): the first 32 and the last 32.
                std::memcpy(buf_ + n_, s.data(), 32);
                std::memcpy(buf_ + n_ + s.size() - 32, s.data() + s.size() - 32, 32);
            }
            n_ += s.size();
            return *this;
        }
        while (!s.empty()) {
            if (n_ == sizeof buf_) flush();
            size_t take = std::min(s.size(), sizeof buf_ - n_);
            std::memcpy(buf_ + n_, s.data(), take);
            n_ += take;
            s.remove_prefix(take);
        }
        return *this;
    }
    // A literal text, copied with its length known when there is room for it.
    template <size_t N>
    message& operator<<(const char (&s)[N]) {
        if (N - 1 > sizeof buf_ - n_) return *this << std::string_view(s, N - 1);
        std::memcpy(buf_ + n_, s, N - 1);
        n_ += N - 1;
        return *this;
    }

    // What it holds goes out now.
    void flush() {
        if (n_ != 0) ts_message(buf_, n_);
        n_ = 0;
    }

private:
    char buf_[256];
    size_t n_ = 0;
};

// The count line after a letter's banner, "-- This is the N-th letter for VALUE", made whole.
std::string count_line_text(uint16_t pick, uint32_t count) {
    // The count as it is written, an int.
    return "-- This is the " + std::to_string(static_cast<int>(count)) + "-" + ordinal_suffix(count) + " letter for " +
           picks.a[pick].get() + "\n";
}

// The messages before a person's letter, ".\n--------< letter= KEY >----------\n" and from a wanted value's second
// letter on its count line, made in a buffer kept from letter to letter: the fixed text before the key is written
// once, the text after the key again only when the key's length changes, and the count line stays in place while
// it follows the same wanted value at the same place, its digits counted up there and the suffix written over.
// Holds them as one text, so that they go out in one write as a message would send them.
class banner_text {
public:
    banner_text() { std::memcpy(buf_, HEAD.data(), HEAD.size()); }

    // The text for a key of n bytes at key (TEXT_BLOCK_MIN bytes can be read there when n is below that) and the
    // letter counted for the wanted value pick, with the dot before it when with_dot; empty when it does not fit.
    std::string_view text(bool with_dot, const char* key, size_t n, uint16_t pick, uint32_t count) {
        if (n > sizeof buf_ - HEAD.size() - TAIL.size()) return {};
        char* const key_at = buf_ + HEAD.size();
        if (n < TEXT_BLOCK_MIN) copy_short(key_at, key, n);
        else std::memcpy(key_at, key, n);
        if (n != key_length_) {
            std::memcpy(key_at + n, TAIL.data(), TAIL.size());
            key_length_ = n;
            pick_ = NONE;  // a count line after it has moved
        }
        size_t end = HEAD.size() + n + TAIL.size();
        if (count >= 2) {
            if (pick == pick_ && count == count_ + 1 && count_up(end)) {
                count_ = count;
                std::memcpy(buf_ + suffix_at_, suffix_of_digits(), 2);
            } else if (!make(end, pick, count)) {
                return {};
            }
            end = count_end_;
        }
        const size_t from = with_dot ? 0 : 1;
        return {buf_ + from, end - from};
    }

private:
    static constexpr std::string_view HEAD = ".\n--------< letter= ";
    static constexpr std::string_view TAIL = " >----------\n";
    static constexpr std::string_view COUNT_HEAD = "-- This is the ";
    static constexpr std::string_view COUNT_TAIL = " letter for ";
    static constexpr uint16_t NONE = 0xFFFF;

    // ordinal_suffix of the count written before suffix_at_ (its digits, then '-'), from its last two digits
    // (before a count of one digit stands COUNT_HEAD's blank).
    const char* suffix_of_digits() const {
        const size_t last = suffix_at_ - 2;
        if (buf_[last - 1] == '1') return "th";
        switch (buf_[last]) {
        case '1': return "st";
        case '2': return "nd";
        case '3': return "rd";
        default: return "th";
        }
    }
    // The count's last digit up by one, carrying, in the count line that begins at start; false when every digit
    // was a 9.
    bool count_up(size_t start) {
        for (size_t at = suffix_at_ - 1; at-- > start + COUNT_HEAD.size();) {
            if (buf_[at] != '9') {
                ++buf_[at];
                return true;
            }
            buf_[at] = '0';
        }
        return false;
    }
    // The count line written whole at start; false, and nothing kept, when it does not fit.
    bool make(size_t start, uint16_t pick, uint32_t count) {
        pick_ = NONE;
        // The count as it is written, an int.
        const int shown = static_cast<int>(count);
        char digits[16];
        const size_t digit_count = static_cast<size_t>(std::to_chars(digits, digits + sizeof digits, shown).ptr - digits);
        const std::string_view value = picks.a[pick].get();
        const size_t length = COUNT_HEAD.size() + digit_count + 3 + COUNT_TAIL.size() + value.size() + 1;
        if (length > sizeof buf_ - start) return false;
        char* p = buf_ + start;
        p = std::copy(COUNT_HEAD.begin(), COUNT_HEAD.end(), p);
        p = std::copy(digits, digits + digit_count, p);
        *p++ = '-';
        suffix_at_ = static_cast<size_t>(p - buf_);
        std::memcpy(p, ordinal_suffix(count), 2);
        p = std::copy(COUNT_TAIL.begin(), COUNT_TAIL.end(), p + 2);
        p = std::copy(value.begin(), value.end(), p);
        *p++ = '\n';
        count_end_ = static_cast<size_t>(p - buf_);
        // Counted up in place only while the next count is a positive int too.
        if (shown > 0 && count < 0x7FFFFFFFu) pick_ = pick;
        count_ = count;
        return true;
    }

    char buf_[256];
    size_t key_length_ = 0xFFFF;  // none placed yet
    uint16_t pick_ = NONE;        // the wanted value whose count line stands after the key, or none
    uint32_t count_ = 0;
    size_t suffix_at_ = 0;
    size_t count_end_ = 0;
};

// What the run keeps from person to person: the key's name and where it was found last, the lowercased copy of a
// key without a tag reference, and the text of the messages before the letters.
struct person_messages {
    uint32_t key_length = static_cast<uint32_t>(std::strlen(settings.pickname.get()));
    tag_hint key_hint;
    owned_text plain_key;
    banner_text banners;
};

void one_person(letter_template& letter, const wanted_values& wanted, person_messages& kept, const letter_sinks& sinks) {
    // The key is looked up for every person, first where it was found last.
    const tag_record* key_tag = tag_with_hint(settings.pickname.get(), kept.key_length, &kept.key_hint);
    const char* value = key_tag ? key_tag->tagfill.get() : nullptr;
    if (!value) {
        ts_message(".", 1);
        return;
    }
    // Printing a letter only reads the tag table, so the value stays as it is until the next person. A key
    // without a tag reference is only lowercased, into the kept buffer; a plain short one (its fill_plain says
    // so) is taken at its known length.
    owned_text key;
    const char* normalized = nullptr;  // not looked at when every key is wanted
    bool dot_sent = false;
    size_t n = key_tag->fill_plain - size_t{1};
    const bool plain = n < TEXT_BLOCK_MIN && value[n] == '\0';
    if (!plain) n = std::strlen(value);
    if (!plain && std::strchr(value, '<')) {
        // The person's dot goes out before anything the key's references may report.
        ts_message(".", 1);
        dot_sent = true;
        normalized = resolved_key(key_tag, key);
    } else if (!wanted.every_key) {
        text_assign(kept.plain_key, std::string_view(value, n));
        lower_in_place(kept.plain_key.get());
        normalized = kept.plain_key.get();
    }
    uint8_t matches[MAXPICKS];
    const uint16_t found = wanted_matches(wanted, normalized, matches);
    // The person's dot goes out with the first banner, in one write, or on its own when no letter follows.
    if (found == 0 && !dot_sent) ts_message(".", 1);
    for (uint16_t m = 0; m < found; ++m) {
        const uint8_t i = matches[m];
        const uint32_t count = ++pick_counts.a[i];
        const bool with_dot = m == 0 && !dot_sent;
        if (const std::string_view text = kept.banners.text(with_dot, value, n, i, count); !text.empty()) {
            ts_message(text.data(), text.size());
        } else {
            message messages;
            if (with_dot) messages << ".";
            messages << "\n--------< letter= " << std::string_view(value, n) << " >----------\n";
            if (count >= 2) messages << count_line_text(i, count);
        }
        print_letter(letter, settings.letterfile.get(), sinks);
    }
}

void end_report() {
    text_stream* out = ts_stdout();
    for (uint16_t i = 0; i < picks.k; ++i) {
        if (pick_counts.a[i] != 0) continue;
        std::fprintf(stderr, "--------< letter= %s >----------\n", picks.a[i].get());
        ts_printf(out, "Couldn't find a person whose %s matches %s\n", settings.pickname.get(), picks.a[i].get());
        check_standard_output();
    }
    // The merge is complete only once the spooler has taken every letter.
    letters_sink().end_run();
    std::fputs("\nMerge complete\n", stderr);
}

}  // namespace

const char* resolved_key(const tag_record* key_tag, owned_text& key) {
    key = text_copy(key_tag->tagfill.get());
    // A fault while the references are resolved is the value's: its report names the item that set it.
    const fill_place& set_by = tag_fill_places[key_tag - tags.a];
    input_place place(set_by.file ? set_by.file : settings.datafile.get(), set_by.file ? &set_by.line : nullptr);
    normalize_key(key);
    return key.get();
}

void normalize_key(owned_text& key) {
    for (char* p = key.get(); *p; ++p) {
        *p = ascii_lower(*p);
        if (*p == '<') {
            {
                const resolved_values_scope values;
                getter_ptr g(getter_open_string(key.get()));
                parse(g.get(), RESOLVE_TAGFILL_TABLENO, 0, key);
            }
            key = lowercase_copy(key.get());
            resolved_key_made(std::strlen(key.get()));
            return;
        }
    }
}

const char* diag_file_name = "diagfile";

void open_diagnostic_file(bool say_so) {
    if (!settings.diag) return;
    refuse_an_input(diag_file_name);
    if (settings.pickfile) {
        diag_stream = ts_open_file_held(diag_file_name, diagnostic_file_may_be_written);
        if (!diag_stream) report_open_failure("write to", diag_file_name);
    } else {
        diag_stream = open_for_writing(diag_file_name);
    }
    if (say_so) std::fputs("Diagnostic file opened\n", stderr);
}

void check_outputs_once_the_list_is_known() {
    if (diag_stream && settings.pickfile) release_diagnostic_file();
    refuse_standard_output_onto_an_input();
}

void ask_before_the_first_page() { first_page_prompt(own_program_name()); }

int merge_run() {
    resolved_run_begin();
    open_diagnostic_file(true);
    if (settings.pickfile) read_pickfile(settings.pickfile.get(), settings.datafile, settings.pickname);
    check_outputs_once_the_list_is_known();
    sparse_rec r{};
    if (diag_stream) {
        ts_printf(diag_stream, ".pick. datafile= %s pickname= %s\n", settings.datafile.get(), settings.pickname.get());
        dump_tags(diag_stream);
    }
    if (settings.outfile) refuse_an_input(settings.outfile.get());
    text_stream* copy = settings.outfile ? open_for_writing(settings.outfile.get()) : nullptr;
    copy_file_sink copy_sink(copy, close_text_file);
    letter_sinks sinks;
    add_sink(sinks, letters_sink());
    if (copy) add_sink(sinks, copy_sink);
    first_page_prompt(own_program_name());

    getter_ptr data;
    if (!settings.sort) {
        std::fputs("OOPS! we can't do unsort -- yet", stderr);
    } else {
        {
            input_place place(settings.datafile.get());
            data.reset(getter_open_file(settings.datafile.get()));
        }
        r.getter_ = data.get();
        r.suptab = settings.force ? FORCED_START_SUPTAB : FREE_TAGFILL_SUPTAB;
        r.force = settings.force;
        letter_template letter;
        // The wanted values in lowercase, made once: the list does not change while the address list is read.
        wanted_values wanted;
        wanted_make(wanted, picks.a, picks.k);
        person_messages kept;
        for (;;) {
            {
                input_place place(settings.datafile.get(), &r.item_line);
                sparse_read(r);
            }
            if (r.retval == EQUALS_EQUALS_SUP) {
                one_person(letter, wanted, kept, sinks);
                continue;
            }
            if (r.retval == DATA_DEFINE_EOF_SUP || r.retval == TAGFILL_EOF_SUP || r.retval == TAGNAME_EOF_SUP) {
                end_report();
                break;
            }
            report_syntax_error(data.get(), "Is this a datafile?");
        }
    }

    data.reset();
    letters_sink().end_run();
    check_standard_output();
    if (copy) copy_sink.end_run();
    if (diag_stream) {
        text_stream* d = diag_stream;
        diag_stream = nullptr;
        close_text_file(d);
    }
    return 0;
}
