// The ways a message leaves: SMTP through the mail module, or the sendmail program once per message.
#include "mail/transport.h"

#include "mail/smtp_api.h"
#include "platform/child.h"
#include "platform/command_words.h"
#include "platform/files.h"
#include "platform/module.h"

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <vector>

#ifndef BRIMOX_MODULE_DIR
// A build that defines this beforehand keeps its own directory; make_mail_transport hands it to
// module_symbol.
#define BRIMOX_MODULE_DIR "/usr/local/lib/brimox"
#endif
#ifndef BRIMOX_HAVE_SMTP
// With 0, make_mail_transport refuses SMTP before it tries to load the module, and sendmail is the
// one method left.
#define BRIMOX_HAVE_SMTP 0
#endif

namespace {

// How long the server may keep the program waiting: for the connection with its TLS handshake, and for any
// one reply (RFC 5321 gives the end of DATA ten minutes; five is what servers answer in).
constexpr long CONNECT_SECONDS = 30;
// SENDMAIL_SECONDS is derived from this, so a change here moves the sendmail program's limit too.
constexpr long REPLY_SECONDS = 300;

// The text is copied into a string, so the reply outlives the outcome, which is a local of the
// caller.
mail_reply reply_of(const smtp_outcome& o) { return {o.result, o.code, o.text}; }

// An address fit for an SMTP command line: not empty, and nothing in it that could end the line or start another.
bool plain_address(const std::string& address) {
    if (address.empty()) return false;
    // The cast lets UTF-8 bytes through: 0xC3 is 195 as unsigned, but -61 where char is signed,
    // which would count as a control.
    for (const char c : address)
        if (static_cast<unsigned char>(c) <= ' ' || c == 0x7f || c == '<' || c == '>') return false;
    return true;
}

// Keeps its own copies of the strings because smtp_config carries bare pointers and each open()
// builds a new one from them, also when reconnecting after a lost session.
class smtp_transport final : public mail_transport {
public:
    smtp_transport(const mail_module_api* api, const mail_settings& s, const std::string& password)
        : api_(api), user_(s.user), password_(password), cafile_(s.cafile),
          starttls_(s.security == mail_security::STARTTLS) {
        const bool literal_v6 = s.server.find(':') != std::string::npos;
        url_ = std::string(s.security == mail_security::TLS ? "smtps://" : "smtp://") +
               (literal_v6 ? "[" + s.server + "]" : s.server) + ":" + std::to_string(s.port);
    }
    // The password's bytes are overwritten before the string gives up its memory; explicit_bzero
    // is used because an ordinary memset just before that may be optimised away.
    ~smtp_transport() override {
        close();
        ::explicit_bzero(password_.data(), password_.size());
    }
    // Two copies would hold the same session_ and each would close it.
    smtp_transport(const smtp_transport&) = delete;
    smtp_transport& operator=(const smtp_transport&) = delete;

    mail_reply open() override {
        // A session still standing is ended first, or its pointer would be overwritten below and
        // never freed.
        close();
        const smtp_config config = {url_.c_str(),    starttls_,       user_.c_str(), password_.c_str(),
                                    cafile_.c_str(), CONNECT_SECONDS, REPLY_SECONDS};
        // Zeroed, result reads as DELIVERED, the first enumerator, so a failure shows here only
        // when the module writes it.
        smtp_outcome o{};
        session_ = api_->open(&config, &o);
        return reply_of(o);
    }

    // The checks come before the module is called, so a message turned away here leaves the
    // session open for the next one.
    mail_reply send(const mail_message& m) override {
        if (!session_) return {mail_result::DROPPED, 0, "not connected to the mail server"};
        if (m.recipients.empty()) return {mail_result::REFUSED, 0, "the message has no recipient"};
        // These pointers lead into m.recipients and hold for the length of this call.
        std::vector<const char*> recipients;
        for (const std::string& r : m.recipients) {
            if (!plain_address(r)) return {mail_result::REFUSED, 0, "a recipient's address is not one SMTP can carry"};
            recipients.push_back(r.c_str());
        }
        if (!plain_address(m.sender))
            return {mail_result::REFUSED, 0, "the sender's address is not one SMTP can carry"};
        smtp_outcome o{};
        // The recipients travel in the envelope, so the text without Bcc goes out; the sendmail
        // route passes no such list and sends with_bcc instead.
        api_->send(session_, m.sender.c_str(), recipients.data(), recipients.size(), m.without_bcc.data(),
                   m.without_bcc.size(), &o);
        // A lost session is not used again: the next open() starts a new one.
        if (o.result == mail_result::DROPPED || o.result == mail_result::IN_DOUBT ||
            o.result == mail_result::CANNOT_DELIVER)
            close();
        // The outcome is a local, so its text is still there after the session has been closed.
        return reply_of(o);
    }

    void close() override {
        if (session_) api_->close(session_);
        // Null marks that there is no session: a second close() then does nothing, and send()
        // answers DROPPED.
        session_ = nullptr;
    }

private:
    // Borrowed from the module, which has to stay loaded as long as this object lives.
    const mail_module_api* api_;
    smtp_session* session_ = nullptr;
    std::string url_, user_, password_, cafile_;
    bool starttls_;
};

// What the sendmail program said, as one line: its lines joined, controls made blanks, at most 500 bytes.
std::string one_line(const std::string& output) {
    // Blank lines vanish and the others are joined by "; ": "a\r\n\n b\n" becomes "a; b".
    std::string line;
    for (size_t at = 0; at < output.size() && line.size() < 500;) {
        size_t end = output.find('\n', at);
        if (end == std::string::npos) end = output.size();
        std::string piece = output.substr(at, end - at);
        for (char& c : piece)
            if (static_cast<unsigned char>(c) < ' ' || c == 0x7f) c = ' ';
        while (!piece.empty() && piece.back() == ' ') piece.pop_back();
        piece.erase(0, piece.find_first_not_of(' ') == std::string::npos ? piece.size() : piece.find_first_not_of(' '));
        if (!piece.empty()) line += (line.empty() ? "" : "; ") + piece;
        // Without a final line feed, end is the output's size, so this steps past it and the loop
        // ends.
        at = end + 1;
    }
    // The loop takes another piece while the line is under 500 bytes, so one of 499 can grow well
    // past the limit before this cut.
    return line.substr(0, 500);
}

// The message with Unix line ends, as a local mail program reads it.
std::string unix_lines(const std::string& crlf) {
    std::string out;
    out.reserve(crlf.size());
    // A carriage return is dropped just where a line feed follows: "a\r\nb\rc" becomes "a\nb\rc".
    for (size_t i = 0; i < crlf.size(); ++i)
        if (!(crlf[i] == '\r' && i + 1 < crlf.size() && crlf[i + 1] == '\n')) out += crlf[i];
    return out;
}

// The longest the sendmail program may take over one message, as long as the server may take over a reply.
constexpr int SENDMAIL_SECONDS = static_cast<int>(REPLY_SECONDS);

// EX_TEMPFAIL of <sysexits.h>: the mail program could not deliver now and asks to be tried again.
constexpr int SENDMAIL_TRY_LATER = 75;

// There is no session to keep: open() finds the program and remembers its path, and each send()
// runs it anew with the message as input.
class sendmail_transport final : public mail_transport {
public:
    // The words must not be empty, as open() reads words_[0].
    explicit sendmail_transport(std::vector<std::string> words) : words_(std::move(words)) {}

    mail_reply open() override {
        int error = 0;
        file_ = find_executable(words_[0], &error);
        if (file_.empty())
            return {mail_result::CANNOT_DELIVER, 0, "cannot run the sendmail program '" + words_[0] + "': " +
                                                        std::strerror(error)};
        // DELIVERED means here that the step succeeded; send() tests for it when it has to call
        // open() itself.
        return {mail_result::DELIVERED, 0, "the sendmail program is " + file_};
    }

    mail_reply send(const mail_message& m) override {
        // Covers a send() without open(), and one after a failed search, which is then made again.
        if (file_.empty()) {
            const mail_reply opened = open();
            if (opened.result != mail_result::DELIVERED) return opened;
        }
        program_outcome run;
        run_with_input(file_, words_, unix_lines(m.with_bcc), SENDMAIL_SECONDS, &run);
        const std::string said = one_line(run.output);
        if (run.start_error != 0)
            return {mail_result::CANNOT_DELIVER, 0, "cannot run the sendmail program '" + file_ + "': " +
                                                        std::strerror(run.start_error)};
        // Killed before it ended: whatever it did not finish is to be done again.
        if (run.timed_out)
            return {mail_result::TRY_LATER, 0,
                    "the sendmail program had not finished after " + std::to_string(SENDMAIL_SECONDS) +
                        " seconds and was stopped" + (said.empty() ? "" : ": " + said)};
        // Tested after timed_out, so a program stopped for its time is TRY_LATER whatever signal
        // is recorded for it.
        if (run.signal != 0) {
            // The name comes without its SIG and is null for an unknown number: signal 9 reads
            // "signal 9 (SIGKILL)".
            const char* name = ::sigabbrev_np(run.signal);
            return {mail_result::REFUSED, 0,
                    "the sendmail program was ended by signal " + std::to_string(run.signal) +
                        (name ? std::string(" (SIG") + name + ")" : "") + (said.empty() ? "" : ": " + said)};
        }
        if (run.status == 0) return {mail_result::DELIVERED, 0, said.empty() ? "accepted by " + file_ : said};
        // An exit status of 75 is retried, while 67, for example, gives REFUSED with code 67, and
        // "exit status 67" as its text if the program said nothing.
        const mail_result result = run.status == SENDMAIL_TRY_LATER ? mail_result::TRY_LATER : mail_result::REFUSED;
        return {result, run.status, said.empty() ? "exit status " + std::to_string(run.status) : said};
    }

    void close() override {}

private:
    std::vector<std::string> words_;
    std::string file_;
};

}  // namespace

// Nothing is connected or run here; that waits for open(). Each null return has set *error.
std::unique_ptr<mail_transport> make_mail_transport(const mail_settings& settings, const std::string& password,
                                                    std::string* error) {
    if (settings.method == mail_method::SENDMAIL) {
        std::vector<std::string> words;
        std::string problem;
        if (!split_command(settings.sendmail, &words, &problem)) {
            *error = "sendmail = " + settings.sendmail + ": " + problem;
            return nullptr;
        }
        return std::make_unique<sendmail_transport>(std::move(words));
    }
    if (!BRIMOX_HAVE_SMTP) {
        *error = "this brimox was built without SMTP (libcurl was missing or left out): use method = sendmail, or "
                 "rebuild it with the Debian package libcurl4-openssl-dev installed";
        return nullptr;
    }
    void* entry = module_symbol(MAIL_MODULE_FILE, BRIMOX_MODULE_DIR, MAIL_MODULE_SYMBOL, error);
    // module_symbol has put its reason in *error, which is kept behind the prefix.
    if (!entry) {
        *error = "cannot load the mail module: " + *error;
        return nullptr;
    }
    // The symbol is a function, not the table itself: it is cast to its type and called once to
    // get the table.
    const mail_module_api* api = reinterpret_cast<const mail_module_api* (*)()>(entry)();
    // Compared before a function of the table is used, since another version may lay out the table
    // or its structs differently.
    if (api->version != MAIL_MODULE_VERSION) {
        *error = "the mail module " + std::string(MAIL_MODULE_FILE) + " is of another version";
        return nullptr;
    }
    return std::make_unique<smtp_transport>(api, settings, password);
}

// The password file wins: when one is named, the environment variable is not looked at, even if
// the file fails.
bool read_mail_password(const mail_settings& settings, std::string* password, std::string* error) {
    // Cleared first, so that a caller's earlier value cannot pass for the password when the
    // settings name no source.
    password->clear();
    if (!settings.password_file.empty()) {
        std::string reason;
        if (!read_owner_only_line(settings.password_file, password, &reason)) {
            *error = "the password file '" + settings.password_file + "': " + reason;
            return false;
        }
        if (password->empty()) {
            *error = "the password file '" + settings.password_file + "' holds no password on its first line";
            return false;
        }
        return true;
    }
    if (!settings.password_env.empty()) {
        const char* value = std::getenv(settings.password_env.c_str());
        // A variable that is set but empty is refused like a missing one, so a named source never
        // yields an empty password.
        if (!value || !*value) {
            *error = "password-env names " + settings.password_env + ", which is not set or is empty";
            return false;
        }
        *password = value;
    }
    return true;
}
