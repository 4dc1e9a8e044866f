// The delivery journal: its line format (escaped so that any key value reads back), the lock, the records put on
// the disk one by one, and what the records say of each letter.
#include "mail/journal.h"

#include "mail/message.h"
#include "platform/files.h"
#include "platform/utf8.h"

#include <cerrno>
#include <cstring>
#include <ctime>

namespace {

// Indexed by the numeric value of journal_step, so the order here must follow the enumerators.
// These words stand in journals on the disk: a changed word makes older records unreadable, and a
// fifth step would also need the bound of 4 in read_journal_line raised.
constexpr std::string_view STEP_NAMES[] = {"about-to-send", "delivered", "refused", "try-later"};
constexpr char HEX[] = "0123456789abcdef";

// The text with every byte that would break the line or its fields written as \xHH: control bytes, DEL, the
// backslash, bytes that are not UTF-8, and (outside the reply) blanks and commas.
void escape_into(std::string_view text, bool in_reply, std::string* out) {
    for (size_t i = 0; i < text.size();) {
        const auto b = static_cast<unsigned char>(text[i]);
        const size_t n = b < 0x80 ? 1 : utf8_length_at(text, i);
        // A multi-byte character passes whole. When n is 0 none of the tests hold, so the byte is
        // escaped alone and the scan goes on at the next one. A comma separates recipients, which
        // is why it stays plain in a reply but not elsewhere: the key "a,b c" becomes a\x2cb\x20c.
        const bool plain = n > 1 || (n == 1 && b > 0x20 && b != 0x7f && b != '\\' && (in_reply || b != ',')) ||
                           (in_reply && b == ' ');
        if (plain) {
            out->append(text.substr(i, n));
            i += n;
            continue;
        }
        *out += "\\x";
        *out += HEX[b >> 4];
        *out += HEX[b & 15];
        ++i;
    }
}

// Accepts both cases, although escape_into writes lower case. The -1 for any other character is
// what unescape and is_digest test for.
int hex_value(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
}

// The escaped text read back; false when an escape is malformed.
bool unescape(std::string_view text, std::string* out) {
    out->clear();
    for (size_t i = 0; i < text.size(); ++i) {
        if (text[i] != '\\') {
            *out += text[i];
            continue;
        }
        // An escape takes four characters, so the last one, at i + 3, must lie inside the text.
        // For a text that is just "\x2", i + 3 equals the size 3 and the read fails instead of
        // running past the end.
        if (i + 3 >= text.size() || text[i + 1] != 'x') return false;
        const int high = hex_value(text[i + 2]), low = hex_value(text[i + 3]);
        if (high < 0 || low < 0) return false;
        *out += static_cast<char>(high << 4 | low);
        i += 3;
    }
    return true;
}

std::string utc_now() {
    const std::time_t now = std::time(nullptr);
    std::tm t{};
    gmtime_r(&now, &t);
    char text[32];
    std::strftime(text, sizeof text, "%Y-%m-%dT%H:%M:%SZ", &t);
    return text;
}

// The letter's identity: its key value and its recipients.
std::string identity(std::string_view key, const std::vector<std::string>& recipients) {
    // NUL marks where each part ends, so the key "ab" with recipient "c" differs from the key "a"
    // with recipient "bc". Recipients count in the order given: the same set in another order is
    // another letter, so callers must pass them sorted.
    std::string id(key);
    for (const std::string& r : recipients) {
        id += '\0';
        id += r;
    }
    return id;
}

// The words of a line split at single blanks: the first n-1, and the rest of the line after them.
std::vector<std::string_view> words_of(std::string_view line) {
    std::vector<std::string_view> words;
    while (!line.empty()) {
        const size_t blank = line.find(' ');
        // The test for the reply comes before the split because a reply keeps its blanks:
        // "reply=250 ok then" stays one word. Elsewhere two blanks in a row give an empty word.
        // The words are views into the line, which must outlive them.
        if (line.substr(0, 6) == "reply=" || blank == std::string_view::npos) {
            words.push_back(line);
            break;
        }
        words.push_back(line.substr(0, blank));
        line.remove_prefix(blank + 1);
    }
    return words;
}

bool field(std::string_view word, std::string_view name, std::string_view* value) {
    // The size test comes first so that word[name.size()] exists. "key=" succeeds with an empty
    // value, while "key" fails and leaves *value as it was.
    if (word.size() <= name.size() || word.substr(0, name.size()) != name || word[name.size()] != '=') return false;
    *value = word.substr(name.size() + 1);
    return true;
}

bool is_digest(std::string_view s) {
    // The length is that of content_digest's result; a digest of another length would make each
    // record that holds it unreadable.
    if (s.size() != 32) return false;
    for (char c : s)
        if (hex_value(c) < 0) return false;
    return true;
}

}  // namespace

std::string journal_line(const journal_record& r) {
    // Time and digest are written unescaped, so they may hold no blank. With no recipients "to="
    // is still written, which keeps the word count that read_journal_line expects.
    std::string line = r.time + " " + std::string(STEP_NAMES[static_cast<int>(r.step)]) + " key=";
    escape_into(r.key, false, &line);
    line += " to=";
    for (size_t i = 0; i < r.recipients.size(); ++i) {
        if (i) line += ',';
        escape_into(r.recipients[i], false, &line);
    }
    line += " digest=" + r.digest;
    if (!r.reply.empty()) {
        line += " reply=";
        escape_into(r.reply, true, &line);
    }
    line += '\n';
    return line;
}

std::string journal_run_line(const journal_run& run) {
    // The values are written as they stand, so none may hold a blank or a line end. An empty one,
    // such as file_digest returns on failure, still reads back.
    return run.time + " run letter=" + run.letter + " list=" + run.list + " settings=" + run.settings + "\n";
}

bool read_journal_line(std::string_view line, journal_record* r) {
    const std::vector<std::string_view> words = words_of(line);
    // Five words make a record without a reply, six one with it. *r is reset after this test and
    // filled step by step, so after a later failure it holds part of a record and must not be
    // used.
    if (words.size() < 5 || words.size() > 6) return false;
    *r = journal_record{};
    r->time = words[0];
    bool step_known = false;
    for (int i = 0; i < 4; ++i)
        if (words[1] == STEP_NAMES[i]) {
            r->step = static_cast<journal_step>(i);
            step_known = true;
        }
    std::string_view key, to, digest, reply;
    if (!step_known || !field(words[2], "key", &key) || !words[3].starts_with("to=") ||
        !field(words[4], "digest", &digest) || !is_digest(digest) || !unescape(key, &r->key))
        return false;
    to = words[3].substr(3);
    if (words.size() == 6 && (!field(words[5], "reply", &reply) || !unescape(reply, &r->reply))) return false;
    // The list is split before unescaping, so a comma inside an address, written \x2c, does not
    // split it. Empty addresses are refused, also after a trailing comma; an empty list skips the
    // loop.
    while (!to.empty()) {
        const size_t comma = to.find(',');
        std::string address;
        if (!unescape(to.substr(0, comma), &address) || address.empty()) return false;
        r->recipients.push_back(std::move(address));
        if (comma == std::string_view::npos) break;
        to.remove_prefix(comma + 1);
        if (to.empty()) return false;
    }
    r->digest = digest;
    return true;
}

bool read_journal_run_line(std::string_view line, journal_run* run) {
    const std::vector<std::string_view> words = words_of(line);
    std::string_view letter, list, settings;
    if (words.size() != 5 || words[1] != "run" || !field(words[2], "letter", &letter) ||
        !field(words[3], "list", &list) || !field(words[4], "settings", &settings))
        return false;
    run->time = words[0];
    run->letter = letter;
    run->list = list;
    run->settings = settings;
    return true;
}

mail_journal::~mail_journal() {
    if (file_) std::fclose(file_);
}

bool mail_journal::open(const std::string& name, std::string* error) {
    name_ = name;
    bool held = false;
    file_ = open_locked_for_appending(name, &held);
    if (!file_) {
        *error = held ? "the journal '" + name + "' is in use by another run (it is locked): only one run at a time "
                        "may send with it"
                      : "cannot open the journal '" + name + "': " + std::strerror(errno);
        return false;
    }
    std::rewind(file_);
    std::string line;
    // Reading up to the end of the file also readies the stream for append: C allows output
    // directly after input only when the input met the end of the file. Starting c at 0 lets the
    // first pass run; an empty file leaves torn_ false.
    for (int c = 0; c != EOF;) {
        line.clear();
        while ((c = std::getc(file_)) != EOF && c != '\n') line += static_cast<char>(c);
        if (c == EOF) {
            // A last line without its end was being written when a run was stopped: it records nothing.
            torn_ = !line.empty();
            break;
        }
        journal_record r;
        journal_run run;
        // Records are applied in file order and a later run line replaces an earlier one, so
        // last_run_ ends as the newest. A line of neither kind is passed over.
        if (read_journal_line(line, &r)) take(r);
        else if (read_journal_run_line(line, &run)) {
            last_run_ = run;
            have_run_ = true;
        }
    }
    // getc returns EOF for an error too. Without this test a failed read would pass for a short
    // journal, and letters already delivered would count as new.
    if (std::ferror(file_)) {
        *error = "cannot read the journal '" + name + "': " + std::strerror(errno);
        return false;
    }
    return true;
}

void mail_journal::take(const journal_record& r) {
    // A letter seen for the first time gets an entry in state NEW. About-to-send followed by
    // try-later ends as NEW again; about-to-send with nothing after it stays IN_DOUBT.
    known& k = letters_[identity(r.key, r.recipients)];
    if (k.state == letter_state::DELIVERED) return;  // nothing undoes a delivery
    switch (r.step) {
    case journal_step::ABOUT_TO_SEND: k.state = letter_state::IN_DOUBT; break;
    case journal_step::DELIVERED: k.state = letter_state::DELIVERED; break;
    case journal_step::REFUSED:
        k.state = letter_state::REFUSED;
        k.reply = r.reply;
        break;
    case journal_step::TRY_LATER: k.state = letter_state::NEW; break;
    }
}

bool mail_journal::last_run(journal_run* run) const {
    if (have_run_) *run = last_run_;
    return have_run_;
}

bool mail_journal::append(const std::string& line, std::string* error) {
    // The leading line end closes the fragment left at the end of the file, so that the new record
    // is not joined to it. The flag is cleared once the write has succeeded.
    const std::string text = torn_ ? "\n" + line : line;
    if (std::fwrite(text.data(), 1, text.size(), file_) != text.size() || !sync_to_device(file_)) {
        *error = "cannot write the journal '" + name_ + "': " + std::strerror(errno);
        return false;
    }
    torn_ = false;
    return true;
}

// Leaves last_run_ alone, so last_run still gives the earlier run after this call.
bool mail_journal::begin_run(const journal_run& run, std::string* error) {
    journal_run r = run;
    if (r.time.empty()) r.time = utc_now();
    return append(journal_run_line(r), error);
}

letter_state mail_journal::state(std::string_view key, const std::vector<std::string>& recipients,
                                 std::string* reply) const {
    const auto at = letters_.find(identity(key, recipients));
    // For an unknown letter *reply is not touched.
    if (at == letters_.end()) return letter_state::NEW;
    if (reply) *reply = at->second.reply;
    return at->second.state;
}

bool mail_journal::record(journal_step step, std::string_view key, const std::vector<std::string>& recipients,
                          std::string_view digest, std::string_view reply, std::string* error) {
    journal_record r;
    r.time = utc_now();
    r.step = step;
    r.key = key;
    r.recipients = recipients;
    r.digest = digest;
    r.reply = reply;
    // The disk comes first: if the write fails, take is skipped and the state in memory does not
    // run ahead of the journal.
    if (!append(journal_line(r), error)) return false;
    take(r);
    return true;
}

std::string file_digest(const std::string& name) {
    std::FILE* f = std::fopen(name.c_str(), "rbe");
    if (!f) return {};
    // Each piece's digest is folded into the digest so far: memory stays the same for a list of any size.
    std::string digest = content_digest({});
    // The buffer size is part of the result, since the digest is folded once per piece: another
    // size gives other digests for files longer than one piece, and they would no longer match
    // those in existing journals. Being static, the buffer is shared by all calls, so two threads
    // may not be in here at once.
    static char buffer[1 << 16];
    size_t n;
    while ((n = std::fread(buffer, 1, sizeof buffer, f)) > 0)
        digest = content_digest(digest + content_digest(std::string_view(buffer, n)));
    // An error ends the read loop just as the end of the file does, and must be asked for before
    // the stream is closed. An empty file gives the digest of no bytes, not "".
    const bool failed = std::ferror(f) != 0;
    std::fclose(f);
    return failed ? std::string() : digest;
}
