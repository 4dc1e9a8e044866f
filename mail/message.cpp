// Messages from letters: header lines parsed and completed, text as 7bit or quoted-printable, non-ASCII header
// text in RFC 2047 words, files attached in base64 under multipart/mixed, and the envelope that goes with them.
#include "mail/message.h"

#include "platform/files.h"

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>

namespace {

constexpr std::string_view CRLF = "\r\n";
// Counted without the CRLF; it is the line length that RFC 5322 recommends.
constexpr size_t MAX_HEADER_LINE = 78;

bool is_ascii(std::string_view s) {
    return std::all_of(s.begin(), s.end(), [](char c) { return static_cast<unsigned char>(c) < 0x80; });
}

// The length of the UTF-8 sequence that starts at s[i], or 0 when it is not a well-formed one.
size_t utf8_length(std::string_view s, size_t i) {
    const auto b = static_cast<unsigned char>(s[i]);
    // The first byte decides the length: 0xE2 gives 3. Continuation bytes, 0xC0 and 0xC1 (which
    // could only begin overlong forms) and anything from 0xF5 up give 0.
    size_t n = b < 0x80 ? 1 : b >= 0xC2 && b < 0xE0 ? 2 : b >= 0xE0 && b < 0xF0 ? 3 : b >= 0xF0 && b < 0xF5 ? 4 : 0;
    if (n == 0 || i + n > s.size()) return 0;
    for (size_t k = 1; k < n; ++k)
        if ((static_cast<unsigned char>(s[i + k]) & 0xC0) != 0x80) return 0;
    // A one-byte character at the end of the text has no second byte, so the index falls back to
    // i. The tests below look at b1 only for first bytes of longer sequences, whose second byte is
    // known to exist by now.
    const auto b1 = static_cast<unsigned char>(s[i + 1 < s.size() ? i + 1 : i]);
    if ((b == 0xE0 && b1 < 0xA0) || (b == 0xED && b1 >= 0xA0) || (b == 0xF0 && b1 < 0x90) || (b == 0xF4 && b1 >= 0x90))
        return 0;  // overlong forms, surrogates, beyond U+10FFFF
    return n;
}

bool is_utf8(std::string_view s) {
    for (size_t i = 0; i < s.size();) {
        const size_t n = utf8_length(s, i);
        if (n == 0) return false;
        i += n;
    }
    return true;
}

std::string_view trimmed(std::string_view s) {
    while (!s.empty() && (s.front() == ' ' || s.front() == '\t')) s.remove_prefix(1);
    while (!s.empty() && (s.back() == ' ' || s.back() == '\t')) s.remove_suffix(1);
    return s;
}

// Setting bit 0x20 folds ASCII case. It would also equate some other pairs, such as CR and '-',
// but compose_message admits only bytes 33 to 126 in header names, and in that range a letter
// matches nothing but its own two cases, and '-' only itself.
bool same_name(std::string_view a, std::string_view b) {
    return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin(), [](char x, char y) {
               return (x | 0x20) == (y | 0x20);
           });
}

constexpr char BASE64[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";

std::string base64(std::string_view in) {
    std::string out;
    out.reserve((in.size() + 2) / 3 * 4);
    for (size_t i = 0; i < in.size(); i += 3) {
        const size_t n = std::min<size_t>(3, in.size() - i);
        uint32_t v = 0;
        // Missing bytes count as zero, and n input bytes give n + 1 characters before the padding.
        // For "M", v is 0x4D0000, whose first two groups of six bits are 19 and 16: "TQ==".
        for (size_t k = 0; k < 3; ++k) v = v << 8 | (k < n ? static_cast<unsigned char>(in[i + k]) : 0u);
        for (size_t k = 0; k < 4; ++k) out += k <= n ? BASE64[(v >> (18 - 6 * k)) & 63] : '=';
    }
    return out;
}

// RFC 2047 words (base64, UTF-8) for the text, each within 75 characters and none splitting a character.
std::vector<std::string> encoded_words(std::string_view text) {
    // Ten characters before the base64 and two after it make 72 in all. As 45 is a multiple of 3,
    // a full word carries no padding.
    constexpr size_t MAX_BYTES = 45;  // 60 characters of base64 inside "=?UTF-8?B?" and "?="
    std::vector<std::string> words;
    size_t start = 0;
    while (start < text.size()) {
        size_t end = start;
        while (end < text.size()) {
            // A malformed byte counts as one, so the loop moves on even for text that is not
            // UTF-8.
            const size_t n = std::max<size_t>(1, utf8_length(text, end));
            if (end + n - start > MAX_BYTES) break;
            end += n;
        }
        words.push_back("=?UTF-8?B?" + base64(text.substr(start, end - start)) + "?=");
        start = end;
    }
    return words;
}

// A header line of the name and the words, folded before a word where the line would pass 78 characters.
void add_header(std::string& out, std::string_view name, const std::vector<std::string>& words) {
    std::string line(name);
    line += ':';
    size_t line_start = 0;
    for (const std::string& w : words) {
        // The second test keeps the first word on the name's line, as no fold may leave the name
        // alone there. A word is never cut, so one that is longer than the limit makes a longer
        // line. After a fold the blank added below opens the new line, which marks it as a
        // continuation.
        if (line.size() - line_start + 1 + w.size() > MAX_HEADER_LINE && line.size() - line_start > name.size() + 1) {
            line += CRLF;
            line_start = line.size();
        }
        line += ' ';
        line += w;
    }
    out += line;
    out += CRLF;
}

// Words of unstructured text: ASCII words as they stand, each run of other words (and of words that would read
// as encoded ones) as RFC 2047 words that hold the blanks between them.
std::vector<std::string> text_words(std::string_view text) {
    std::vector<std::string> words;
    // Readers drop the blank between two neighbouring encoded words, so words to encode that
    // follow each other are joined with their blank inside the run. "Grüße für Anna" gives one
    // encoded word for "Grüße für" and then the plain word "Anna".
    std::string run;  // words still to encode
    auto flush = [&] {
        if (run.empty()) return;
        for (std::string& w : encoded_words(run)) words.push_back(std::move(w));
        run.clear();
    };
    size_t i = 0;
    while (i < text.size()) {
        const size_t space = text.find(' ', i);
        const size_t end = space == std::string_view::npos ? text.size() : space;
        const std::string_view w = text.substr(i, end - i);
        i = end + 1;
        // Several blanks in a row shrink to one, since add_header puts a single blank before each
        // word.
        if (w.empty()) continue;
        if (is_ascii(w) && w.find("=?") == std::string_view::npos) {
            flush();
            words.emplace_back(w);
            continue;
        }
        if (!run.empty()) run += ' ';
        run += w;
    }
    flush();
    return words;
}

struct address {
    std::string display;
    std::string mailbox;
};

// Whether the address is a plain ASCII one: a local part, "@" and a domain, with nothing that would end it.
bool sound_mailbox(std::string_view m) {
    // The last "@" divides the address, and neither side of it may be empty. compose_message
    // relies on this when it takes the domain for the Message-ID.
    const size_t at = m.rfind('@');
    if (at == 0 || at == std::string_view::npos || at + 1 == m.size()) return false;
    for (char c : m) {
        const auto b = static_cast<unsigned char>(c);
        // Bytes up to 32 take in blanks, CR, LF and NUL, so an accepted mailbox cannot end the
        // header line it is written into.
        if (b <= 32 || b >= 127 || c == '<' || c == '>' || c == ',' || c == ';' || c == '"' || c == '(' || c == ')')
            return false;
    }
    return true;
}

// The addresses of a To:, Cc:, Bcc:, From:, Sender: or Reply-To: value; false with the reason.
bool read_addresses(std::string_view value, std::vector<address>* out, std::string* error) {
    size_t i = 0;
    while (i <= value.size()) {
        // A comma ends an item only outside quotes and angle brackets: "Doe, Ann" in quotes before
        // a bracketed mailbox stays one item. Inside quotes a backslash takes the next character
        // with it, so an escaped quote does not close them.
        bool quoted = false, angle = false;
        size_t end = i;
        for (; end < value.size(); ++end) {
            const char c = value[end];
            if (c == '"' && !angle) quoted = !quoted;
            else if (c == '\\' && quoted && end + 1 < value.size()) ++end;
            else if (c == '<' && !quoted) angle = true;
            else if (c == '>' && !quoted) angle = false;
            else if (c == ',' && !quoted && !angle) break;
        }
        const std::string_view item = trimmed(value.substr(i, end - i));
        i = end + 1;
        // Empty items are skipped, so a value of nothing but commas succeeds with an empty list;
        // the caller has to test for that.
        if (item.empty()) continue;
        address a;
        const size_t open = item.rfind('<');
        // With a bracketed mailbox at the end, what stands before it is the display name;
        // otherwise the whole item is the mailbox and the display stays empty.
        if (open != std::string_view::npos && item.back() == '>') {
            a.mailbox = std::string(trimmed(item.substr(open + 1, item.size() - open - 2)));
            std::string_view d = trimmed(item.substr(0, open));
            if (d.size() >= 2 && d.front() == '"' && d.back() == '"') d = d.substr(1, d.size() - 2);
            // Removes the escaping, so the display holds the bare name; address_words quotes it
            // anew where needed.
            for (size_t k = 0; k < d.size(); ++k) {
                if (d[k] == '\\' && k + 1 < d.size()) ++k;
                a.display += d[k];
            }
        } else {
            a.mailbox = std::string(item);
        }
        // Comes before sound_mailbox, which would refuse the same address but with the less exact
        // message.
        if (!is_ascii(a.mailbox)) {
            *error = "the address '" + a.mailbox + "' is not plain ASCII (not sent)";
            return false;
        }
        if (!sound_mailbox(a.mailbox)) {
            *error = "'" + std::string(item) + "' is not an address";
            return false;
        }
        if (!is_utf8(a.display)) {
            *error = "the name '" + a.display + "' is not UTF-8 text";
            return false;
        }
        out->push_back(std::move(a));
    }
    return true;
}

// The words of an address header: each display name quoted or encoded as it needs, a comma after all but the last.
std::vector<std::string> address_words(const std::vector<address>& list) {
    std::vector<std::string> words;
    for (size_t n = 0; n < list.size(); ++n) {
        const address& a = list[n];
        std::vector<std::string> these;
        if (!a.display.empty()) {
            // The order matters: an encoded word must not stand inside quotes, so a non-ASCII name
            // is encoded whole even when it holds special characters. A quoted name is a single
            // word here, and add_header will not fold inside it.
            if (!is_ascii(a.display)) {
                these = encoded_words(a.display);
            } else if (a.display.find_first_of("()<>[]:;@\\,.\"") != std::string::npos) {
                std::string q = "\"";
                for (char c : a.display) {
                    if (c == '"' || c == '\\') q += '\\';
                    q += c;
                }
                these.push_back(q + "\"");
            } else {
                these = text_words(a.display);
            }
            these.push_back("<" + a.mailbox + ">");
        } else {
            these.push_back(a.mailbox);
        }
        // The comma is joined to the mailbox, so a fold cannot put it at the start of a line.
        if (n + 1 < list.size()) these.back() += ',';
        words.insert(words.end(), these.begin(), these.end());
    }
    return words;
}

constexpr char HEX[] = "0123456789ABCDEF";

// Quoted-printable text (RFC 2045): lines as hard breaks, soft breaks within 76 characters.
std::string quoted_printable(std::string_view text) {
    std::string out;
    size_t i = 0;
    while (i <= text.size()) {
        size_t end = text.find('\n', i);
        if (end == std::string_view::npos) end = text.size();
        const std::string_view line = text.substr(i, end - i);
        std::string piece;
        for (size_t k = 0; k < line.size(); ++k) {
            const auto b = static_cast<unsigned char>(line[k]);
            // A blank or tab at the end of a line is written as a code (=20 or =09), because mail
            // systems may strip trailing white space on the way.
            const bool last = k + 1 == line.size();
            std::string code;
            if ((b >= 33 && b <= 126 && b != '=') || ((b == ' ' || b == '\t') && !last)) code = static_cast<char>(b);
            else code = {'=', HEX[b >> 4], HEX[b & 15]};
            // A character and its code stay together; a UTF-8 character's codes too, where they fit.
            size_t need = code.size();
            // Room for the whole character is asked for at its first byte. A two-byte character
            // needs 6: after 69 characters it still fits, making 75 plus the "=" of a soft break;
            // after 70 the break comes first.
            if (b >= 0xC0) need = 3 * std::max<size_t>(1, utf8_length(line, k));
            if (piece.size() + need > 75) {
                out += piece;
                out += "=\r\n";
                piece.clear();
            }
            piece += code;
        }
        out += piece;
        // The last line gets no line end of its own; a text that ends in a line end finishes with
        // an empty last line here.
        if (end == text.size()) break;
        out += CRLF;
        i = end + 1;
    }
    return out;
}

// The text with CRLF line ends.
std::string crlf_text(std::string_view text) {
    std::string out;
    out.reserve(text.size() + text.size() / 16);
    for (char c : text) {
        if (c == '\n') out += CRLF;
        else out += c;
    }
    return out;
}

// 76 characters are 19 whole groups of four, so no group is split between lines. Each line, the
// last included, ends in CRLF, and empty input gives no line at all.
std::string base64_lines(std::string_view bytes) {
    const std::string b = base64(bytes);
    std::string out;
    for (size_t i = 0; i < b.size(); i += 76) {
        out.append(b, i, 76);
        out += CRLF;
    }
    return out;
}

// The media type of a file name's extension, from the system's list when there is one.
std::string media_type(std::string_view file_name) {
    const size_t dot = file_name.rfind('.');
    if (dot == std::string_view::npos || dot + 1 == file_name.size()) return "application/octet-stream";
    // What follows the last dot counts, in lower case: "a.tar.GZ" is looked up as "gz". A name
    // without a dot or with one at its end never gets this far.
    std::string ext(file_name.substr(dot + 1));
    for (char& c : ext) c = static_cast<char>(c >= 'A' && c <= 'Z' ? c + 32 : c);
    std::FILE* f = std::fopen("/etc/mime.types", "re");
    if (!f) return "application/octet-stream";
    char buffer[1024];
    std::string found;
    while (found.empty() && std::fgets(buffer, sizeof buffer, f)) {
        if (buffer[0] == '#') continue;
        char* save = nullptr;
        // Each line of the list is a type followed by its extensions. strtok_r cuts the buffer in
        // place, the first word being the type; the first line that names the extension ends the
        // search.
        const char* type = strtok_r(buffer, " \t\r\n", &save);
        if (!type) continue;
        while (const char* e = strtok_r(nullptr, " \t\r\n", &save))
            if (ext == e) {
                found = type;
                break;
            }
    }
    std::fclose(f);
    return found.empty() ? "application/octet-stream" : found;
}

// The Content-Disposition parameters of a file name: quoted when ASCII, else RFC 2231's UTF-8 form.
std::vector<std::string> file_name_words(std::string_view name) {
    // The parameter is returned as one word, so add_header does not fold inside the quotes even
    // when the name holds blanks.
    if (is_ascii(name)) {
        std::string q = "filename=\"";
        for (char c : name) {
            if (c == '"' || c == '\\') q += '\\';
            q += c;
        }
        return {q + "\""};
    }
    std::string v = "filename*=UTF-8''";
    for (char c : name) {
        const auto b = static_cast<unsigned char>(c);
        // Letters, digits and the listed signs stand as they are and each other byte becomes %HH:
        // "é.txt" gives filename*=UTF-8''%C3%A9.txt.
        if ((b >= 'A' && b <= 'Z') || (b >= 'a' && b <= 'z') || (b >= '0' && b <= '9') || std::strchr("!#$&+-.^_`|~", b))
            v += c;
        else v += {'%', HEX[b >> 4], HEX[b & 15]};
    }
    return {v};
}

uint64_t fnv1a(std::string_view bytes, uint64_t h) {
    // FNV-1a: the byte is mixed in before the multiplication, and the product wraps at 64 bits. h
    // is the starting value, which lets content_digest get two different results from the same
    // bytes.
    for (char c : bytes) h = (h ^ static_cast<unsigned char>(c)) * 0x100000001b3ULL;
    return h;
}

// The date as RFC 5322 writes it, in local time with its offset.
std::string message_date(std::time_t now) {
    // The names come from these tables and not from strftime, whose day and month names change
    // with the locale.
    static constexpr const char* DAYS[] = {"Sun", "Mon", "Tue", "Wed", "Thu", "Fri", "Sat"};
    static constexpr const char* MONTHS[] = {"Jan", "Feb", "Mar", "Apr", "May", "Jun",
                                             "Jul", "Aug", "Sep", "Oct", "Nov", "Dec"};
    std::tm t{};
    localtime_r(&now, &t);
    // tm_gmtoff is in seconds, so this is in minutes. The sign is written apart and hours and
    // minutes come from the absolute value: -12600 gives -210 and so "-0330".
    const long offset = t.tm_gmtoff / 60;
    char text[64];
    std::snprintf(text, sizeof text, "%s, %02d %s %04d %02d:%02d:%02d %c%02ld%02ld", DAYS[t.tm_wday % 7], t.tm_mday,
                  MONTHS[t.tm_mon % 12], t.tm_year + 1900, t.tm_hour, t.tm_min, t.tm_sec, offset < 0 ? '-' : '+',
                  (offset < 0 ? -offset : offset) / 60, (offset < 0 ? -offset : offset) % 60);
    return text;
}

struct header_line {
    std::string name;
    std::string value;
};

}  // namespace

std::string content_digest(std::string_view bytes) {
    // Two 64-bit hashes from different starting values, as 32 lower-case hex digits. is_digest in
    // the journal asks for exactly that length, and digests are compared between runs, so a change
    // here cuts the link to existing journals.
    char text[40];
    std::snprintf(text, sizeof text, "%016llx%016llx",
                  static_cast<unsigned long long>(fnv1a(bytes, 0xcbf29ce484222325ULL)),
                  static_cast<unsigned long long>(fnv1a(bytes, 0x84222325cbf29ce4ULL)));
    return text;
}

// Works in stages: the letter is split into header lines, these become head and the envelope, the
// body and attachments become content, and last come Date and Message-ID, whose digest needs all
// the rest. *m is emptied first and filled on the way, so after false it may hold part of a
// message.
bool compose_message(std::string_view letter, std::string_view key, std::time_t now, mail_message* m,
                     std::string* error) {
    *m = mail_message{};
    // The header lines: up to the first empty line, a line that begins with a blank going on the one before.
    std::vector<header_line> headers;
    size_t at = 0;
    bool ended = false;
    while (at < letter.size()) {
        size_t end = letter.find('\n', at);
        if (end == std::string_view::npos) end = letter.size();
        std::string_view line = letter.substr(at, end - at);
        at = end + 1;
        // Lets header lines end in CRLF as well as LF; without it the empty line that ends them
        // would not be seen as empty.
        if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
        if (line.empty()) {
            ended = true;
            break;
        }
        // A continuation is joined with a single blank, so values are unfolded here and add_header
        // folds them afresh. With no header before it, a line that begins with a blank falls
        // through and fails the name test.
        if ((line[0] == ' ' || line[0] == '\t') && !headers.empty()) {
            headers.back().value += ' ';
            headers.back().value += trimmed(line);
            continue;
        }
        const size_t colon = line.find(':');
        bool name_ok = colon != std::string_view::npos && colon > 0;
        for (size_t k = 0; name_ok && k < colon; ++k) name_ok = line[k] > 32 && line[k] < 127;
        if (!name_ok) {
            *error = headers.empty() ? "the letter does not begin with header lines (From:, To:, Subject:)"
                                     : "'" + std::string(line) + "' is not a header line (an empty line ends them)";
            return false;
        }
        headers.push_back({std::string(line.substr(0, colon)), std::string(trimmed(line.substr(colon + 1)))});
    }
    if (!ended) at = letter.size();
    // at can be one past the end when the last line has no line end, and substr throws for such a
    // position; hence the min.
    std::string_view body = letter.substr(std::min(at, letter.size()));

    std::vector<address> from, sender, recipients;
    std::vector<std::string> attach;
    bool has_date = false, has_id = false, has_mime = false, has_type = false, has_encoding = false;
    std::string head;
    bool has_to = false;
    // Offsets into head where each Bcc: line starts, used at the end to cut those lines out.
    std::vector<size_t> bcc_places;
    for (const header_line& h : headers) {
        if (h.value.empty()) continue;  // an optional value that came out empty: the line is dropped
        if (same_name(h.name, "Attach")) {
            attach.push_back(h.value);
            continue;
        }
        const bool to = same_name(h.name, "To"), cc = same_name(h.name, "Cc"), bcc = same_name(h.name, "Bcc");
        const bool is_from = same_name(h.name, "From"), is_sender = same_name(h.name, "Sender");
        if (to || cc || bcc || is_from || is_sender || same_name(h.name, "Reply-To")) {
            std::vector<address> list;
            if (!read_addresses(h.value, &list, error)) {
                *error = (to ? "no address: " : "") + h.name + ": " + *error;
                return false;
            }
            // A value such as "," holds no address: its line is dropped and, for To:, has_to stays
            // false.
            if (list.empty()) continue;
            if (to || cc || bcc) recipients.insert(recipients.end(), list.begin(), list.end());
            if (is_from) from.insert(from.end(), list.begin(), list.end());
            if (is_sender) sender.insert(sender.end(), list.begin(), list.end());
            std::string line;
            add_header(line, h.name, address_words(list));
            if (bcc) {
                // Taken before the line is appended, so it is the offset of the line's first
                // character.
                bcc_places.push_back(head.size());
            }
            has_to = has_to || to;
            head += line;
            continue;
        }
        if (!is_utf8(h.value)) {
            *error = h.name + ": the text is not UTF-8";
            return false;
        }
        // Remembers which lines the letter brings itself, so that they are not added a second
        // time.
        has_date = has_date || same_name(h.name, "Date");
        has_id = has_id || same_name(h.name, "Message-ID");
        has_mime = has_mime || same_name(h.name, "MIME-Version");
        has_type = has_type || same_name(h.name, "Content-Type");
        has_encoding = has_encoding || same_name(h.name, "Content-Transfer-Encoding");
        add_header(head, h.name, text_words(h.value));
    }
    // Addresses in Cc: or Bcc: do not make up for a missing To:.
    if (!has_to) {
        *error = "no address: To: is empty";
        return false;
    }
    if (from.empty()) {
        *error = "no sender (From: is empty)";
        return false;
    }
    // Sender: goes before From: for the envelope; if there are several addresses, the first one
    // counts.
    m->sender = (sender.empty() ? from : sender).front().mailbox;
    for (const address& a : recipients) m->recipients.push_back(a.mailbox);
    // unique removes only neighbours that are equal, so the sort must come first. The fixed order
    // also gives the same Message-ID digest and journal identity however the addresses are spread
    // over To:, Cc: and Bcc:. The comparison is exact, so addresses that differ in case stay
    // separate.
    std::sort(m->recipients.begin(), m->recipients.end());
    m->recipients.erase(std::unique(m->recipients.begin(), m->recipients.end()), m->recipients.end());

    // The body, and the files to attach.
    if (!is_utf8(body)) {
        *error = "the letter is not UTF-8 text";
        return false;
    }
    std::string content;  // the MIME part's header lines and what follows
    // With either line given, the letter describes its own body, which is then not encoded here;
    // wrapping it in a multipart would leave those lines describing the wrong thing.
    const bool given_mime = has_type || has_encoding;
    if (given_mime && !attach.empty()) {
        *error = "Attach: cannot be used with a Content-Type or Content-Transfer-Encoding of the letter's own";
        return false;
    }
    std::string text_part;
    if (given_mime) {
        // The letter's own content lines are already in head, so this part begins with the empty
        // line that ends the header.
        text_part = "\r\n" + crlf_text(body);
    } else {
        bool seven_bit = is_ascii(body);
        // 7bit needs ASCII, lines of at most 998 characters and neither CR nor NUL. A single line
        // of 999 characters turns the whole body to quoted-printable, though its charset stays
        // us-ascii.
        for (size_t i = 0, line = 0; seven_bit && i < body.size(); ++i) {
            line = body[i] == '\n' ? 0 : line + 1;
            seven_bit = line <= 998 && body[i] != '\r' && body[i] != '\0';
        }
        // Begins with its own header lines, because it is used both as the end of the message's
        // header and as the first part of a multipart.
        text_part = std::string("Content-Type: text/plain; charset=") + (is_ascii(body) ? "us-ascii" : "UTF-8") +
                    "\r\nContent-Transfer-Encoding: " + (seven_bit ? "7bit" : "quoted-printable") + "\r\n\r\n" +
                    (seven_bit ? crlf_text(body) : quoted_printable(body));
    }
    std::vector<std::string> parts;
    for (const std::string& path : attach) {
        std::string bytes;
        if (!read_whole_file(path, &bytes)) {
            *error = "cannot read the file to attach '" + path + "': " + std::strerror(errno);
            return false;
        }
        const size_t slash = path.rfind('/');
        const std::string file_name = slash == std::string::npos ? path : path.substr(slash + 1);
        if (!is_utf8(file_name)) {
            *error = "the name of the file to attach '" + path + "' is not UTF-8";
            return false;
        }
        std::string part;
        add_header(part, "Content-Type", {media_type(file_name)});
        part += "Content-Transfer-Encoding: base64\r\n";
        std::vector<std::string> words{"attachment;"};
        for (const std::string& w : file_name_words(file_name)) words.push_back(w);
        add_header(part, "Content-Disposition", words);
        part += CRLF;
        part += base64_lines(bytes);
        parts.push_back(std::move(part));
    }
    const std::string mime_version = has_mime ? "" : "MIME-Version: 1.0\r\n";
    if (parts.empty()) {
        content = given_mime ? text_part : mime_version + text_part;
    } else {
        // The boundary is made from the content, and cannot appear in base64 or quoted-printable text.
        std::string all = text_part;
        for (const std::string& p : parts) all += p;
        // Made from the content and not at random, so the same letter gives the same message and
        // Message-ID each time. The loop matters for 7bit text, which may hold any ASCII
        // characters; each "_" makes the boundary longer until it no longer occurs.
        std::string boundary = "=_" + content_digest(all);
        while (all.find(boundary) != std::string::npos) boundary += "_";
        content = mime_version + "Content-Type: multipart/mixed; boundary=\"" + boundary + "\"\r\n\r\n";
        content += "This is a message in several parts (MIME).\r\n";
        // The line end before each delimiter is the delimiter's: the part's own last line end stays its own.
        content += "--" + boundary + "\r\n" + text_part;
        for (const std::string& p : parts) content += "\r\n--" + boundary + "\r\n" + p;
        content += "\r\n--" + boundary + "--\r\n";
    }

    // Message-ID: a digest of the message without its date, of the key and of the recipients.
    std::string digested = head + content;
    // The key sets apart two letters with the same text and recipients. The Date added below is
    // not in the digest, so composing the same letter later gives the same identifier.
    digested += '\0';
    digested += key;
    for (const std::string& r : m->recipients) {
        digested += '\0';
        digested += r;
    }
    const std::string domain = m->sender.substr(m->sender.rfind('@') + 1);
    m->message_id = "<" + content_digest(digested) + "@" + domain + ">";
    // These lines must go between head and content, since content holds the empty line that ends
    // the header.
    std::string added;
    if (!has_date) added += "Date: " + message_date(now) + "\r\n";
    if (!has_id) added += "Message-ID: " + m->message_id + "\r\n";
    m->with_bcc = head + added + content;
    std::string without = head;
    // Goes from the last Bcc: line to the first, so that a cut does not shift the offsets still to
    // be used. It works on a copy of head before anything else is joined to it, as the offsets
    // count from the start of head. The search for CRLF finds one because add_header ends each
    // line with it.
    for (size_t k = bcc_places.size(); k-- > 0;) {
        const size_t place = bcc_places[k];
        size_t end = place;
        // the Bcc: line and its folded continuations
        do end = without.find(CRLF, end) + 2;
        while (end < without.size() && (without[end] == ' ' || without[end] == '\t'));
        without.erase(place, end - place);
    }
    m->without_bcc = without + added + content;
    return true;
}
