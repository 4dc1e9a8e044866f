// The settings file of mail runs: each line a name, "=" and a value, or a "#" comment; every fault names its line.
#include "mail/settings.h"

#include "platform/files.h"

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <string_view>

namespace {

std::string_view trimmed(std::string_view s) {
    while (!s.empty() && (s.front() == ' ' || s.front() == '\t')) s.remove_prefix(1);
    while (!s.empty() && (s.back() == ' ' || s.back() == '\t' || s.back() == '\r')) s.remove_suffix(1);
    return s;
}

// A whole number from low to high, or false.
bool read_number(std::string_view s, unsigned low, unsigned high, unsigned* out) {
    if (s.empty() || s.size() > 9) return false;
    unsigned v = 0;
    for (char c : s) {
        if (c < '0' || c > '9') return false;
        v = v * 10 + static_cast<unsigned>(c - '0');
    }
    if (v < low || v > high) return false;
    *out = v;
    return true;
}

bool environment_name(std::string_view s) {
    if (s.empty() || (s[0] >= '0' && s[0] <= '9')) return false;
    for (char c : s)
        if (!((c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '_')) return false;
    return true;
}

// What one line sets; an empty answer when it is sound, else what is wrong with it.
std::string take_line(std::string_view name, std::string_view value, mail_settings* s) {
    const std::string v(value);
    if (name == "method") {
        if (value == "smtp") s->method = mail_method::SMTP;
        else if (value == "sendmail") s->method = mail_method::SENDMAIL;
        else return "method is smtp or sendmail, not '" + v + "'";
    } else if (name == "server") {
        if (value.empty() || value.find_first_of(" \t/") != std::string_view::npos) return "'" + v + "' is not a server name";
        s->server = v;
    } else if (name == "port") {
        if (!read_number(value, 1, 65535, &s->port)) return "port is a number from 1 to 65535, not '" + v + "'";
    } else if (name == "security") {
        if (value == "starttls") s->security = mail_security::STARTTLS;
        else if (value == "tls") s->security = mail_security::TLS;
        else if (value == "none") s->security = mail_security::NONE;
        else return "security is starttls, tls or none, not '" + v + "'";
    } else if (name == "user") {
        if (value.empty()) return "user has no value";
        s->user = v;
    } else if (name == "password-file") {
        if (value.empty()) return "password-file has no value";
        s->password_file = v;
    } else if (name == "password-env") {
        if (!environment_name(value)) return "password-env names an environment variable, not '" + v + "'";
        s->password_env = v;
    } else if (name == "cafile") {
        if (value.empty()) return "cafile has no value";
        s->cafile = v;
    } else if (name == "sendmail") {
        if (value.empty()) return "sendmail has no value";
        s->sendmail = v;
    } else if (name == "rate") {
        if (!read_number(value, 1, 1000000, &s->rate)) return "rate is a number of messages a minute, not '" + v + "'";
    } else if (name == "pause") {
        const size_t colon = value.find(':');
        if (colon == std::string_view::npos || !read_number(value.substr(0, colon), 1, 100000000, &s->pause_every) ||
            !read_number(value.substr(colon + 1), 1, 86400, &s->pause_seconds))
            return "pause is MESSAGES:SECONDS (e.g. 50:300), not '" + v + "'";
    } else if (name == "retries") {
        if (!read_number(value, 0, 100, &s->retries)) return "retries is a number from 0 to 100, not '" + v + "'";
    } else if (name == "journal") {
        if (value.empty()) return "journal has no value";
        s->journal = v;
    } else if (name == "password" || name == "pass" || name == "passwd") {
        return "a password is not kept in the settings file: give password-file or password-env";
    } else {
        return "unknown setting '" + std::string(name) + "'";
    }
    return {};
}

}  // namespace

bool is_loopback_server(const std::string& server) {
    if (server == "localhost" || server == "::1" || server == "[::1]") return true;
    unsigned a = 0, b = 0, c = 0, d = 0;
    char rest = 0;
    return std::sscanf(server.c_str(), "%u.%u.%u.%u%c", &a, &b, &c, &d, &rest) == 4 && a == 127 && b < 256 &&
           c < 256 && d < 256;
}

bool read_mail_settings(const std::string& name, mail_settings* s, std::string* error) {
    *s = mail_settings{};
    std::FILE* f = std::fopen(name.c_str(), "rbe");
    if (!f) {
        *error = "cannot read the mail settings '" + name + "': " + std::strerror(errno);
        return false;
    }
    std::string line;
    unsigned long number = 0;
    bool seen_port = false;
    for (int c = 0; c != EOF;) {
        line.clear();
        while ((c = std::getc(f)) != EOF && c != '\n') line += static_cast<char>(c);
        if (c == EOF && line.empty()) break;
        ++number;
        const std::string_view l = trimmed(line);
        if (l.empty() || l[0] == '#') continue;
        const size_t equals = l.find('=');
        std::string problem;
        if (equals == std::string_view::npos) problem = "not a 'name = value' line";
        else {
            const std::string_view key = trimmed(l.substr(0, equals));
            problem = take_line(key, trimmed(l.substr(equals + 1)), s);
            seen_port = seen_port || key == "port";
        }
        if (!problem.empty()) {
            std::fclose(f);
            *error = name + ":" + std::to_string(number) + ": " + problem;
            return false;
        }
    }
    const bool failed = std::ferror(f) != 0;
    std::fclose(f);
    if (failed) {
        *error = "cannot read the mail settings '" + name + "': " + std::strerror(errno);
        return false;
    }
    auto refuse = [&](const std::string& text) {
        *error = name + ": " + text;
        return false;
    };
    if (!seen_port) s->port = s->security == mail_security::TLS ? 465 : s->security == mail_security::NONE ? 25 : 587;
    if (s->method == mail_method::SMTP) {
        if (s->server.empty()) return refuse("no server given (server = NAME)");
        if (s->security == mail_security::NONE && !is_loopback_server(s->server))
            return refuse("security = none sends the password and the letters in the clear: it is allowed only "
                          "for a loopback server (localhost, 127.0.0.1, ::1)");
    }
    if (!s->password_file.empty() && !s->password_env.empty())
        return refuse("give password-file or password-env, not both");
    if (!s->password_file.empty()) {
        unsigned mode = 0;
        if (!regular_file_mode(s->password_file, &mode))
            return refuse("the password file '" + s->password_file + "' is not a regular file");
        if ((mode & 077) != 0)
            return refuse("the password file '" + s->password_file +
                          "' may be read by others than its owner (chmod 600 it)");
    }
    if (s->journal.empty()) s->journal = name + ".journal";
    return true;
}
