// Messages out of letters: the dry run's mbox on standard output (mboxrd quoting) or delivery, and the .eml copies.
#include "mail/sink.h"

#include "mail/message.h"
#include "platform/fatal.h"

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>

namespace {

[[noreturn]] void fail(const std::string& text) {
    std::fprintf(stderr, "brimox: %s\n", text.c_str());
    program_exit(1);
}

void write_out(std::string_view bytes) {
    if (bytes.empty()) return;
    if (std::fwrite(bytes.data(), 1, bytes.size(), stdout) == bytes.size()) return;
    if (errno == EPIPE) program_exit_reader_gone();
    fail(std::string("cannot write the messages to standard output: ") + std::strerror(errno));
}

// The time a message is composed: now, or SOURCE_DATE_EPOCH's when it is set (for output that repeats).
std::time_t composing_time() {
    if (const char* e = std::getenv("SOURCE_DATE_EPOCH")) {
        char* end = nullptr;
        const long long v = std::strtoll(e, &end, 10);
        if (*e && end && *end == '\0' && v >= 0) return static_cast<std::time_t>(v);
    }
    return std::time(nullptr);
}

// The message as one mbox entry: a "From " line, the message with Unix line ends and every line that begins
// with ">"s and "From " given one more ">", and an empty line.
void write_mbox_entry(const mail_message& m, std::time_t now) {
    std::tm t{};
    gmtime_r(&now, &t);
    char when[64];
    std::strftime(when, sizeof when, "%a %b %e %H:%M:%S %Y", &t);
    std::string out = "From " + m.sender + " " + when + "\n";
    const std::string_view text = m.with_bcc;
    for (size_t at = 0; at < text.size();) {
        size_t end = text.find("\r\n", at);
        if (end == std::string_view::npos) end = text.size();
        const std::string_view line = text.substr(at, end - at);
        size_t k = 0;
        while (k < line.size() && line[k] == '>') ++k;
        if (line.substr(k, 5) == "From ") out += '>';
        out += line;
        out += '\n';
        at = end + 2;
    }
    out += '\n';
    write_out(out);
}

}  // namespace

mail_sink::mail_sink(const mail_settings& settings, std::string eml_dir)
    : settings_(settings), eml_dir_(std::move(eml_dir)) {}

void mail_sink::line(std::string_view text, bool, bool) {
    // A message holds no form feeds or end-of-file bytes; a page's end is no part of it.
    for (char c : text)
        if (c != '\f' && c != '\x1a') text_ += c;
}

void mail_sink::end_letter(bool) {
    ++place_;
    mail_message m;
    std::string error;
    const std::time_t now = composing_time();
    if (!compose_message(text_, key_, now, &m, &error)) {
        ++refused_;
        std::fprintf(stderr, "brimox: %s: not sent: %s\n", key_.c_str(), error.c_str());
        if (delivery_) delivery_->not_sendable();
        return;
    }
    ++composed_;
    if (!delivery_) write_mbox_entry(m, now);
    if (!eml_dir_.empty()) {
        char number[32];
        std::snprintf(number, sizeof number, "%04llu.eml", static_cast<unsigned long long>(place_));
        const std::string name = eml_dir_ + "/" + number;
        std::FILE* f = std::fopen(name.c_str(), "wbe");
        if (!f) fail("cannot write '" + name + "': " + std::strerror(errno));
        const std::string& bytes = settings_.method == mail_method::SENDMAIL ? m.with_bcc : m.without_bcc;
        const bool written = std::fwrite(bytes.data(), 1, bytes.size(), f) == bytes.size();
        if (std::fclose(f) != 0 || !written) fail("cannot write '" + name + "': " + std::strerror(errno));
    }
    if (delivery_) delivery_->deliver(key_, m);
}

void mail_sink::end_run() {
    if (std::fflush(stdout) != 0 || std::ferror(stdout)) {
        if (errno == EPIPE) program_exit_reader_gone();
        fail(std::string("cannot write the messages to standard output: ") + std::strerror(errno));
    }
}

void mail_sink::check() {}
