// Delivery of composed messages: each checked against the journal, recorded before and after it is handed to the
// transport, retried when the server says later, refused whole, paced by the settings' rate and pause.
#pragma once

#include "mail/journal.h"
#include "mail/message.h"
#include "mail/settings.h"
#include "mail/transport.h"

#include <chrono>
#include <cstdint>
#include <string>
#include <string_view>

struct delivery_options {
    uint64_t limit = UINT64_MAX;   // --limit: at most this many delivered this run
    bool resend_doubtful = false;  // --resend-doubtful
    bool defer_stop_signals = true;  // from the first message on, SIGINT and SIGTERM wait for the one under way
    // Waits this many seconds (a retry's, the rate's, a pause's); returns early when the run is to stop. Null:
    // the real wait.
    void (*wait)(double seconds) = nullptr;
};

// What became of the letters of a run.
struct delivery_counts {
    uint64_t delivered = 0;          // this run
    uint64_t already_delivered = 0;  // by a run before
    uint64_t refused = 0;            // by the server, now or before, or not sendable as they stand
    uint64_t try_later = 0;          // the server said later every time it was asked
    uint64_t left = 0;               // not tried: --limit reached, the run stopped, delivery failed
    uint64_t in_doubt = 0;           // may have arrived in a run that was stopped: not sent again
};

class mail_delivery {
public:
    // The transport is opened before the first message that is to be sent.
    mail_delivery(const mail_settings& settings, mail_transport& transport, mail_journal& journal,
                  delivery_options options);
    // One composed message of the person with the key value.
    void deliver(std::string_view key, const mail_message& message);
    // A letter that could not be made into a message (the reason is named where it was found).
    void not_sendable() { ++counts_.refused; }
    // Ends the session, if one was opened.
    void finish();

    const delivery_counts& counts() const { return counts_; }
    // Why delivery stopped (no connection, refused login, the connection lost for good), or "" when it did not.
    const std::string& failure() const { return failure_; }
    // The SIGINT or SIGTERM that stops the run after the message it is at, or 0.
    int stop_signal() const;
    // Messages handed to the server this run, a minute, since the first.
    double rate() const;

private:
    bool open_session();
    void pace();
    void wait(double seconds);
    void record(journal_step step, std::string_view key, const mail_message& m, std::string_view digest,
                std::string_view reply);

    const mail_settings& settings_;
    mail_transport& transport_;
    mail_journal& journal_;
    delivery_options options_;
    delivery_counts counts_;
    std::string failure_;
    bool open_ = false;
    uint64_t handed_over_ = 0;  // messages the server decided on this run
    std::chrono::steady_clock::time_point first_, last_;
};

// The reply as one line for a person: "250 2.0.0 Ok" or the reason alone.
std::string reply_text(const mail_reply& reply);
