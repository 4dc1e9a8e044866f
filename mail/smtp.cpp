// The SMTP module: one libcurl session with the mail server for the whole run, each reply classified.
#include "mail/smtp_api.h"

#include <curl/curl.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <string>
#include <string_view>
#include <vector>

struct smtp_session {
    CURL* curl = nullptr;
    char error[CURL_ERROR_SIZE] = {};
    // The server's reply lines of the transfer under way, as received.
    std::vector<std::string> replies;
    // Whether the program asked to log in on this session's connection.
    bool sent_auth = false;
    // What the message being sent still has to hand over, and whether libcurl has taken all of it (then the
    // server may have the message whatever becomes of the connection).
    const char* unsent = nullptr;
    size_t unsent_size = 0;
    bool handed_all = false;
};

namespace {

// The server's lines reach the session through libcurl's trace of the conversation; only what the server says is
// kept (what the program says holds the login), and whether the program asked to log in.
int trace(CURL*, curl_infotype type, char* data, size_t size, void* session) {
    auto* s = static_cast<smtp_session*>(session);
    if (type == CURLINFO_HEADER_IN) s->replies.emplace_back(data, size);
    if (type == CURLINFO_HEADER_OUT && size >= 5 && std::memcmp(data, "AUTH ", 5) == 0) s->sent_auth = true;
    return 0;
}

// Replies to the commands that are not messages (the NOOP, a VRFY) are not wanted.
size_t discard(char*, size_t size, size_t count, void*) { return size * count; }

size_t read_message(char* buffer, size_t size, size_t count, void* session) {
    auto* s = static_cast<smtp_session*>(session);
    const size_t n = std::min(size * count, s->unsent_size);
    std::memcpy(buffer, s->unsent, n);
    s->unsent += n;
    s->unsent_size -= n;
    // libcurl, which knows the size, need not ask once more for the end.
    if (s->unsent_size == 0) s->handed_all = true;
    return n;
}

// text as one printable line of at most the outcome's room, controls made blanks, ends trimmed.
void put_text(std::string_view text, smtp_outcome* out) {
    while (!text.empty() && static_cast<unsigned char>(text.back()) <= ' ') text.remove_suffix(1);
    while (!text.empty() && static_cast<unsigned char>(text.front()) <= ' ') text.remove_prefix(1);
    const size_t n = std::min(text.size(), sizeof out->text - 1);
    for (size_t i = 0; i < n; ++i) {
        const auto c = static_cast<unsigned char>(text[i]);
        out->text[i] = c < ' ' || c == 0x7f ? ' ' : static_cast<char>(c);
    }
    out->text[n] = '\0';
}

// The text of the server's last reply line with this code ("" when none came), without the code.
std::string_view reply_text(const smtp_session* s, long code) {
    char digits[8];
    std::snprintf(digits, sizeof digits, "%03ld", code);
    for (auto line = s->replies.rbegin(); line != s->replies.rend(); ++line) {
        const std::string_view l = *line;
        if (l.size() >= 4 && l.compare(0, 3, digits) == 0 && (l[3] == ' ' || l[3] == '-')) return l.substr(4);
        if (l.size() == 3 && l == digits) return "";
    }
    return "";
}

// Failures to reach the server, to trust it or to be let in: the run cannot deliver anything.
bool session_failure(CURLcode rc) {
    switch (rc) {
    case CURLE_UNSUPPORTED_PROTOCOL:
    case CURLE_URL_MALFORMAT:
    case CURLE_COULDNT_RESOLVE_HOST:
    case CURLE_COULDNT_CONNECT:
    case CURLE_SSL_CONNECT_ERROR:
    case CURLE_PEER_FAILED_VERIFICATION:
    case CURLE_USE_SSL_FAILED:
    case CURLE_LOGIN_DENIED:
    case CURLE_SSL_CERTPROBLEM:
    case CURLE_SSL_CIPHER:
    case CURLE_SSL_CACERT_BADFILE:
    case CURLE_SSL_ISSUER_ERROR:
    case CURLE_SSL_CRL_BADFILE:
    case CURLE_AUTH_ERROR:
    case CURLE_OUT_OF_MEMORY:
        return true;
    default:
        return false;
    }
}

// What the transfer's end means. opening: the session is being set up, so that whatever keeps it from standing
// but a word of the server's to come back later means that nothing can be delivered.
void classify(smtp_session* s, CURLcode rc, bool opening, smtp_outcome* out) {
    long code = 0;
    curl_easy_getinfo(s->curl, CURLINFO_RESPONSE_CODE, &code);
    out->code = static_cast<int>(code);
    if (rc == CURLE_OK) {
        out->result = mail_result::DELIVERED;
        put_text(reply_text(s, code), out);
        return;
    }
    const bool replied = code >= 400 && code <= 599;
    if (replied) {
        put_text(reply_text(s, code), out);
        if (out->text[0] == '\0') put_text(s->error[0] ? s->error : curl_easy_strerror(rc), out);
    } else {
        out->code = 0;
        put_text(s->error[0] ? s->error : curl_easy_strerror(rc), out);
    }
    if (session_failure(rc) || code == 530) {
        out->result = mail_result::CANNOT_DELIVER;
    } else if (code == 421) {
        out->result = mail_result::DROPPED;
    } else if (code >= 400 && code <= 499) {
        out->result = mail_result::TRY_LATER;
    } else if (opening) {
        out->result = mail_result::CANNOT_DELIVER;
    } else if (replied) {
        out->result = mail_result::REFUSED;
    } else if (s->handed_all) {
        // No reply to the end of the message: the server may have taken it or not.
        out->result = mail_result::IN_DOUBT;
    } else {
        // No reply to go by, before the message was out: the connection was lost or the server went silent.
        out->result = mail_result::DROPPED;
    }
}

CURLcode perform(smtp_session* s) {
    s->replies.clear();
    s->error[0] = '\0';
    return curl_easy_perform(s->curl);
}

// The handle speaks SMTP alone, whatever the URL says.
bool only_smtp(CURL* h) {
#if LIBCURL_VERSION_NUM >= 0x075500
    return curl_easy_setopt(h, CURLOPT_PROTOCOLS_STR, "smtp,smtps") == CURLE_OK;
#else
    return curl_easy_setopt(h, CURLOPT_PROTOCOLS, static_cast<long>(CURLPROTO_SMTP | CURLPROTO_SMTPS)) == CURLE_OK;
#endif
}

bool set_up(smtp_session* s, const smtp_config* c) {
    CURL* h = s->curl;
    const bool ok =
        curl_easy_setopt(h, CURLOPT_URL, c->url) == CURLE_OK &&
        only_smtp(h) &&
        curl_easy_setopt(h, CURLOPT_USE_SSL, c->require_starttls ? long{CURLUSESSL_ALL} : long{CURLUSESSL_NONE}) ==
            CURLE_OK &&
        curl_easy_setopt(h, CURLOPT_SSL_VERIFYPEER, 1L) == CURLE_OK &&
        curl_easy_setopt(h, CURLOPT_SSL_VERIFYHOST, 2L) == CURLE_OK &&
        (c->cafile[0] == '\0' || curl_easy_setopt(h, CURLOPT_CAINFO, c->cafile) == CURLE_OK) &&
        (c->user[0] == '\0' || (curl_easy_setopt(h, CURLOPT_USERNAME, c->user) == CURLE_OK &&
                                curl_easy_setopt(h, CURLOPT_PASSWORD, c->password) == CURLE_OK)) &&
        curl_easy_setopt(h, CURLOPT_CONNECTTIMEOUT, c->connect_seconds) == CURLE_OK &&
        curl_easy_setopt(h, CURLOPT_SERVER_RESPONSE_TIMEOUT, c->reply_seconds) == CURLE_OK &&
        // A message whose upload stalls this long is given up.
        curl_easy_setopt(h, CURLOPT_LOW_SPEED_LIMIT, 1L) == CURLE_OK &&
        curl_easy_setopt(h, CURLOPT_LOW_SPEED_TIME, c->reply_seconds) == CURLE_OK &&
        curl_easy_setopt(h, CURLOPT_TCP_KEEPALIVE, 1L) == CURLE_OK &&
        curl_easy_setopt(h, CURLOPT_MAXCONNECTS, 1L) == CURLE_OK &&
        curl_easy_setopt(h, CURLOPT_NOSIGNAL, 1L) == CURLE_OK &&
        curl_easy_setopt(h, CURLOPT_ERRORBUFFER, s->error) == CURLE_OK &&
        curl_easy_setopt(h, CURLOPT_VERBOSE, 1L) == CURLE_OK &&
        curl_easy_setopt(h, CURLOPT_DEBUGFUNCTION, trace) == CURLE_OK &&
        curl_easy_setopt(h, CURLOPT_DEBUGDATA, s) == CURLE_OK &&
        curl_easy_setopt(h, CURLOPT_WRITEFUNCTION, discard) == CURLE_OK &&
        curl_easy_setopt(h, CURLOPT_READFUNCTION, read_message) == CURLE_OK &&
        curl_easy_setopt(h, CURLOPT_READDATA, s) == CURLE_OK;
    return ok;
}

void fail(smtp_outcome* out, const char* text) {
    out->result = mail_result::CANNOT_DELIVER;
    out->code = 0;
    put_text(text, out);
}

void close_session(smtp_session* s) {
    if (!s) return;
    if (s->curl) curl_easy_cleanup(s->curl);
    delete s;
}

smtp_session* open_session(const smtp_config* c, smtp_outcome* out) {
    static const CURLcode initialised = curl_global_init(CURL_GLOBAL_DEFAULT);
    if (initialised != CURLE_OK) {
        fail(out, curl_easy_strerror(initialised));
        return nullptr;
    }
    auto* s = new smtp_session;
    s->curl = curl_easy_init();
    if (!s->curl || !set_up(s, c)) {
        fail(out, "libcurl cannot be set up for SMTP");
        close_session(s);
        return nullptr;
    }
    // RSET asks nothing of the server but that the session stands; a server that lets nothing but the greeting
    // and STARTTLS through before TLS says so here.
    curl_easy_setopt(s->curl, CURLOPT_CUSTOMREQUEST, "RSET");
    const CURLcode rc = perform(s);
    curl_easy_setopt(s->curl, CURLOPT_CUSTOMREQUEST, static_cast<char*>(nullptr));
    classify(s, rc, true, out);
    // libcurl goes on without a login when the server offers none; a login asked for is one the run needs.
    if (out->result == mail_result::DELIVERED && c->user[0] != '\0' && !s->sent_auth)
        fail(out, "the server offers no login (AUTH) on this connection; security = starttls or tls may get one");
    if (out->result != mail_result::DELIVERED) {
        close_session(s);
        return nullptr;
    }
    return s;
}

void send_message(smtp_session* s, const char* sender, const char* const* recipients, size_t recipient_count,
                  const char* message, size_t size, smtp_outcome* out) {
    curl_slist* list = nullptr;
    for (size_t i = 0; i < recipient_count; ++i) {
        curl_slist* longer = curl_slist_append(list, ("<" + std::string(recipients[i]) + ">").c_str());
        if (!longer) {
            curl_slist_free_all(list);
            fail(out, "out of memory");
            return;
        }
        list = longer;
    }
    const std::string from = "<" + std::string(sender) + ">";
    s->unsent = message;
    s->unsent_size = size;
    s->handed_all = false;
    curl_easy_setopt(s->curl, CURLOPT_MAIL_FROM, from.c_str());
    curl_easy_setopt(s->curl, CURLOPT_MAIL_RCPT, list);
    curl_easy_setopt(s->curl, CURLOPT_INFILESIZE_LARGE, static_cast<curl_off_t>(size));
    curl_easy_setopt(s->curl, CURLOPT_UPLOAD, 1L);
    const CURLcode rc = perform(s);
    curl_easy_setopt(s->curl, CURLOPT_UPLOAD, 0L);
    curl_easy_setopt(s->curl, CURLOPT_MAIL_RCPT, static_cast<curl_slist*>(nullptr));
    curl_slist_free_all(list);
    s->unsent = nullptr;
    s->unsent_size = 0;
    classify(s, rc, false, out);
}

constexpr mail_module_api API = {MAIL_MODULE_VERSION, open_session, send_message, close_session};

}  // namespace

extern "C" __attribute__((visibility("default"))) const mail_module_api* brimox_mail_module() { return &API; }
