// Delivery: the journal asked and written around every message handed over, the retries with a growing wait, the
// pace the settings ask for, and a stop that lets the message under way finish first.
#include "mail/deliver.h"

#include "platform/console.h"
#include "platform/fatal.h"

#include <cerrno>
#include <cmath>
#include <cstdio>
#include <ctime>

namespace {

// Waits the seconds, or less when a SIGINT or SIGTERM asks the run to stop.
void real_wait(double seconds) {
    const auto until = std::chrono::steady_clock::now() + std::chrono::duration<double>(seconds);
    while (console_stop_signal() == 0) {
        const auto now = std::chrono::steady_clock::now();
        if (now >= until) return;
        const double rest = std::min(std::chrono::duration<double>(until - now).count(), 0.2);
        timespec t{};
        t.tv_sec = static_cast<time_t>(rest);
        t.tv_nsec = static_cast<long>((rest - static_cast<double>(t.tv_sec)) * 1e9);
        ::nanosleep(&t, nullptr);
    }
}

void name_letter(std::string_view key, const std::string& what) {
    std::fprintf(stderr, "brimox: %.*s: %s\n", static_cast<int>(key.size()), key.data(), what.c_str());
}

}  // namespace

std::string reply_text(const mail_reply& reply) {
    if (reply.code == 0) return reply.text;
    return reply.text.empty() ? std::to_string(reply.code) : std::to_string(reply.code) + " " + reply.text;
}

mail_delivery::mail_delivery(const mail_settings& settings, mail_transport& transport, mail_journal& journal,
                             delivery_options options)
    : settings_(settings), transport_(transport), journal_(journal), options_(options) {
    if (!options_.wait) options_.wait = real_wait;
}

int mail_delivery::stop_signal() const { return console_stop_signal(); }

double mail_delivery::rate() const {
    if (handed_over_ < 2) return 0;
    const double minutes = std::chrono::duration<double>(last_ - first_).count() / 60;
    return minutes > 0 ? static_cast<double>(handed_over_ - 1) / minutes : 0;
}

void mail_delivery::wait(double seconds) {
    if (seconds > 0) options_.wait(seconds);
}

void mail_delivery::record(journal_step step, std::string_view key, const mail_message& m, std::string_view digest,
                           std::string_view reply) {
    std::string error;
    if (journal_.record(step, key, m.recipients, digest, reply, &error)) return;
    std::fprintf(stderr, "brimox: %s\n", error.c_str());
    if (step != journal_step::ABOUT_TO_SEND)
        name_letter(key, "in doubt: it was handed to the server and its outcome could not be recorded");
    else
        name_letter(key, "not sent: the journal cannot record it");
    transport_.close();
    program_exit(1);
}

// Connects and logs in, asking again after a reply that says later; false (the reason kept) when it cannot.
bool mail_delivery::open_session() {
    if (open_) return true;
    mail_reply r;
    for (unsigned attempt = 0;; ++attempt) {
        r = transport_.open();
        if (r.result == mail_result::DELIVERED) {
            open_ = true;
            return true;
        }
        const bool later = r.result == mail_result::TRY_LATER || r.result == mail_result::DROPPED;
        if (!later || attempt >= settings_.retries || stop_signal() != 0) break;
        wait(std::ldexp(1.0, static_cast<int>(attempt)));
    }
    failure_ = reply_text(r);
    return false;
}

// The rate's spacing between messages, and the pause after every so many.
void mail_delivery::pace() {
    if (handed_over_ == 0) return;
    if (settings_.pause_every > 0 && handed_over_ % settings_.pause_every == 0) wait(settings_.pause_seconds);
    if (settings_.rate > 0) {
        const double spacing = 60.0 / settings_.rate;
        const double since = std::chrono::duration<double>(std::chrono::steady_clock::now() - last_).count();
        wait(spacing - since);
    }
}

void mail_delivery::deliver(std::string_view key, const mail_message& m) {
    std::string earlier;
    switch (journal_.state(key, m.recipients, &earlier)) {
    case letter_state::DELIVERED: ++counts_.already_delivered; return;
    case letter_state::REFUSED:
        ++counts_.refused;
        name_letter(key, "refused in an earlier run, not sent again: " + earlier);
        return;
    case letter_state::IN_DOUBT:
        if (options_.resend_doubtful) break;
        ++counts_.in_doubt;
        name_letter(key, "in doubt: a run was stopped after the letter was handed over and before its outcome "
                         "was recorded; not sent again (--resend-doubtful sends it)");
        return;
    case letter_state::NEW: break;
    }
    if (!failure_.empty() || stop_signal() != 0 || counts_.delivered >= options_.limit) {
        ++counts_.left;
        return;
    }
    // From the first message on, a SIGINT or SIGTERM waits for the message under way (before it, at a prompt
    // of --confirm, it ends the run at once: nothing has been sent).
    if (options_.defer_stop_signals) console_defer_stop_signals();
    if (!open_session()) {
        ++counts_.left;
        return;
    }
    pace();
    if (stop_signal() != 0) {
        ++counts_.left;
        return;
    }
    const std::string& bytes = settings_.method == mail_method::SENDMAIL ? m.with_bcc : m.without_bcc;
    const std::string digest = content_digest(bytes);
    for (unsigned attempt = 0;; ++attempt) {
        record(journal_step::ABOUT_TO_SEND, key, m, digest, {});
        const mail_reply r = transport_.send(m);
        const std::string reply = reply_text(r);
        const auto now = std::chrono::steady_clock::now();
        switch (r.result) {
        case mail_result::DELIVERED:
        case mail_result::REFUSED:
            if (handed_over_++ == 0) first_ = now;
            last_ = now;
            if (r.result == mail_result::DELIVERED) {
                record(journal_step::DELIVERED, key, m, digest, reply);
                ++counts_.delivered;
            } else {
                record(journal_step::REFUSED, key, m, digest, reply);
                ++counts_.refused;
                name_letter(key, "refused: " + reply);
            }
            return;
        case mail_result::IN_DOUBT:
            // It may have arrived: the journal keeps it as about to be sent, and no run sends it again unasked.
            if (handed_over_++ == 0) first_ = now;
            last_ = now;
            ++counts_.in_doubt;
            name_letter(key, "in doubt: the connection was lost after the message was handed over and before the "
                             "server's reply (" + reply + "); not sent again (--resend-doubtful sends it)");
            transport_.close();
            open_ = false;
            return;
        case mail_result::TRY_LATER:
        case mail_result::DROPPED:
        case mail_result::CANNOT_DELIVER:
            // Not taken: the letter is sent again, now or by a later run.
            record(journal_step::TRY_LATER, key, m, digest, reply);
            break;
        }
        if (r.result == mail_result::CANNOT_DELIVER) {
            failure_ = reply;
            ++counts_.left;
            return;
        }
        if (r.result == mail_result::DROPPED) {
            transport_.close();
            open_ = false;
        }
        if (attempt >= settings_.retries || stop_signal() != 0) {
            ++counts_.try_later;
            name_letter(key, "not sent, to try later: " + reply);
            return;
        }
        wait(std::ldexp(1.0, static_cast<int>(attempt)));
        if (stop_signal() != 0 || !open_session()) {
            ++counts_.try_later;
            name_letter(key, "not sent, to try later: " + (failure_.empty() ? reply : failure_));
            return;
        }
    }
}

void mail_delivery::finish() {
    if (open_) transport_.close();
    open_ = false;
}
