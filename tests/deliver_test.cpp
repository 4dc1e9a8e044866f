// Delivery against a transport whose replies the test writes: what is handed over, what the journal holds after
// each outcome, the retries and their growing waits, the reconnection after a lost connection, --limit, the
// letters a rerun skips, the pace of the settings, and a transport that cannot deliver at all.
#include "mail/deliver.h"

#include "test_support.h"

#include <gtest/gtest.h>

#include <deque>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

using testing_support::capture_stderr;
using testing_support::temp_file;

namespace {

// Replies in the order the test gives them; every call is written down.
class scripted_transport final : public mail_transport {
public:
    std::deque<mail_reply> opens, sends;
    std::vector<std::string> calls;
    mail_reply open() override {
        calls.push_back("open");
        return next(opens);
    }
    mail_reply send(const mail_message& m) override {
        calls.push_back("send " + m.message_id);
        return next(sends);
    }
    void close() override { calls.push_back("close"); }

private:
    static mail_reply next(std::deque<mail_reply>& replies) {
        if (replies.empty()) return {mail_result::DELIVERED, 250, "ok"};
        mail_reply r = replies.front();
        replies.pop_front();
        return r;
    }
};

std::vector<double> waits;
void note_wait(double seconds) { waits.push_back(seconds); }

mail_message message(const std::string& id, std::vector<std::string> to = {"ann@example.com"}) {
    mail_message m;
    m.with_bcc = "To: x\r\nBcc: b@example.com\r\n\r\n" + id + "\r\n";
    m.without_bcc = "To: x\r\n\r\n" + id + "\r\n";
    m.sender = "orders@example.org";
    m.recipients = std::move(to);
    m.message_id = id;
    return m;
}

std::string journal_steps(const std::string& name) {
    std::ifstream in(name);
    std::string line, out;
    while (std::getline(in, line)) {
        std::istringstream words(line);
        std::string time, step, key;
        words >> time >> step >> key;
        out += step + " " + key + "\n";
    }
    return out;
}

class Delivery : public ::testing::Test {
protected:
    void SetUp() override {
        waits.clear();
        settings_.retries = 2;
        std::string error;
        ASSERT_TRUE(journal_.open(file_.path(), &error)) << error;
    }
    // Delivers the messages (key value, message id) and returns what was said on standard error.
    std::string run(const std::vector<std::pair<std::string, mail_message>>& letters, delivery_options o = {}) {
        o.wait = note_wait;
        o.defer_stop_signals = false;
        mail_delivery d(settings_, transport_, journal_, o);
        const std::string err = capture_stderr([&] {
            for (const auto& [key, m] : letters) d.deliver(key, m);
            d.finish();
        });
        counts_ = d.counts();
        failure_ = d.failure();
        return err;
    }

    temp_file file_{"", "mail.conf.journal"};
    mail_settings settings_;
    mail_journal journal_;
    scripted_transport transport_;
    delivery_counts counts_;
    std::string failure_;
};

// One session for the run, opened before the first message; a 451 is asked again after a second, a lost
// connection reconnects after two; a 550 refuses the letter and the run goes on; a letter later every time is
// left for a later run. Each attempt is recorded before it is made, and its outcome after.
TEST_F(Delivery, OutcomesRetriesAndTheJournal) {
    transport_.sends = {{mail_result::TRY_LATER, 451, "4.3.0 try again"},
                        {mail_result::DELIVERED, 250, "2.0.0 queued"},
                        {mail_result::REFUSED, 550, "5.1.1 <boss@example.com>: no such user"},
                        {mail_result::DROPPED, 421, "4.4.2 bye"},
                        {mail_result::TRY_LATER, 452, "full"},
                        {mail_result::DELIVERED, 250, "ok"},
                        {mail_result::TRY_LATER, 451, "a"},
                        {mail_result::TRY_LATER, 451, "b"},
                        {mail_result::TRY_LATER, 451, "c"}};
    const std::string err = run({{"A1", message("<1>")},
                                 {"A2", message("<2>", {"ann@example.com", "boss@example.com"})},
                                 {"A3", message("<3>")},
                                 {"A4", message("<4>")}});
    EXPECT_EQ(err, "brimox: A2: refused: 550 5.1.1 <boss@example.com>: no such user\n"
                   "brimox: A4: not sent, to try later: 451 c\n");
    EXPECT_EQ(transport_.calls, (std::vector<std::string>{"open", "send <1>", "send <1>", "send <2>", "send <3>",
                                                          "close", "open", "send <3>", "send <3>", "send <4>",
                                                          "send <4>", "send <4>", "close"}));
    EXPECT_EQ(waits, (std::vector<double>{1, 1, 2, 1, 2}));
    EXPECT_EQ(counts_.delivered, 2u);
    EXPECT_EQ(counts_.refused, 1u);
    EXPECT_EQ(counts_.try_later, 1u);
    EXPECT_EQ(journal_steps(file_.path()),
              "about-to-send key=A1\ntry-later key=A1\nabout-to-send key=A1\ndelivered key=A1\n"
              "about-to-send key=A2\nrefused key=A2\n"
              "about-to-send key=A3\ntry-later key=A3\nabout-to-send key=A3\ntry-later key=A3\n"
              "about-to-send key=A3\ndelivered key=A3\n"
              "about-to-send key=A4\ntry-later key=A4\nabout-to-send key=A4\ntry-later key=A4\n"
              "about-to-send key=A4\ntry-later key=A4\n");
}

// A message whose reply was lost is in doubt: named, left in the journal as about to be sent (a rerun finds it
// in doubt), not tried again; the session is opened anew for the next.
TEST_F(Delivery, ALostReplyIsInDoubt) {
    transport_.sends = {{mail_result::DELIVERED, 250, "ok"},
                        {mail_result::IN_DOUBT, 0, "Connection died"},
                        {mail_result::DELIVERED, 250, "ok"}};
    const std::string err = run({{"A1", message("<1>")}, {"A2", message("<2>")}, {"A3", message("<3>")}});
    EXPECT_EQ(err, "brimox: A2: in doubt: the connection was lost after the message was handed over and before "
                   "the server's reply (Connection died); not sent again (--resend-doubtful sends it)\n");
    EXPECT_EQ(transport_.calls, (std::vector<std::string>{"open", "send <1>", "send <2>", "close", "open",
                                                          "send <3>", "close"}));
    EXPECT_TRUE(waits.empty());
    EXPECT_EQ(counts_.delivered, 2u);
    EXPECT_EQ(counts_.in_doubt, 1u);
    EXPECT_EQ(journal_steps(file_.path()),
              "about-to-send key=A1\ndelivered key=A1\nabout-to-send key=A2\n"
              "about-to-send key=A3\ndelivered key=A3\n");
}

// A rerun skips the delivered and the refused letters (the refusal named again), names a letter in doubt and
// does not send it unless asked to, and sends the rest; --limit delivers at most so many and counts the rest.
TEST_F(Delivery, ARerunSendsNothingTwice) {
    std::string error;
    ASSERT_TRUE(journal_.record(journal_step::ABOUT_TO_SEND, "A1", {"ann@example.com"}, "d", "", &error));
    ASSERT_TRUE(journal_.record(journal_step::DELIVERED, "A1", {"ann@example.com"}, "d", "250 ok", &error));
    ASSERT_TRUE(journal_.record(journal_step::ABOUT_TO_SEND, "A2", {"ann@example.com"}, "d", "", &error));
    ASSERT_TRUE(journal_.record(journal_step::REFUSED, "A2", {"ann@example.com"}, "d", "550 no", &error));
    ASSERT_TRUE(journal_.record(journal_step::ABOUT_TO_SEND, "A3", {"ann@example.com"}, "d", "", &error));
    const std::vector<std::pair<std::string, mail_message>> letters = {
        {"A1", message("<1>")}, {"A2", message("<2>")}, {"A3", message("<3>")},
        {"A4", message("<4>")}, {"A5", message("<5>")}, {"A6", message("<6>")}};
    delivery_options limited;
    limited.limit = 2;
    EXPECT_EQ(run(letters, limited),
              "brimox: A2: refused in an earlier run, not sent again: 550 no\n"
              "brimox: A3: in doubt: a run was stopped after the letter was handed over and before its outcome was "
              "recorded; not sent again (--resend-doubtful sends it)\n");
    EXPECT_EQ(transport_.calls, (std::vector<std::string>{"open", "send <4>", "send <5>", "close"}));
    EXPECT_EQ(counts_.already_delivered, 1u);
    EXPECT_EQ(counts_.refused, 1u);
    EXPECT_EQ(counts_.in_doubt, 1u);
    EXPECT_EQ(counts_.delivered, 2u);
    EXPECT_EQ(counts_.left, 1u);

    transport_.calls.clear();
    delivery_options resend;
    resend.resend_doubtful = true;
    run(letters, resend);
    EXPECT_EQ(transport_.calls, (std::vector<std::string>{"open", "send <3>", "send <6>", "close"}));
    EXPECT_EQ(counts_.already_delivered, 3u);
    EXPECT_EQ(counts_.delivered, 2u);
    EXPECT_EQ(counts_.in_doubt, 0u);

    // Everything done: nothing is connected.
    transport_.calls.clear();
    run(letters);
    EXPECT_TRUE(transport_.calls.empty());
    EXPECT_EQ(counts_.already_delivered, 5u);
}

// A session that cannot be opened sends nothing and leaves every letter; one that says later is asked again.
TEST_F(Delivery, NoSessionNothingSent) {
    transport_.opens = {{mail_result::CANNOT_DELIVER, 535, "5.7.8 authentication failed"}};
    run({{"A1", message("<1>")}, {"A2", message("<2>")}});
    EXPECT_EQ(transport_.calls, (std::vector<std::string>{"open"}));
    EXPECT_EQ(failure_, "535 5.7.8 authentication failed");
    EXPECT_EQ(counts_.left, 2u);
    EXPECT_EQ(journal_steps(file_.path()), "");

    transport_.calls.clear();
    transport_.opens = {{mail_result::TRY_LATER, 421, "busy"}};
    run({{"A1", message("<1>")}});
    EXPECT_EQ(transport_.calls, (std::vector<std::string>{"open", "open", "send <1>", "close"}));
    EXPECT_EQ(counts_.delivered, 1u);
}

// The rate spaces the messages (60 a minute: a second apart); the pause waits after every so many.
TEST_F(Delivery, RateAndPause) {
    settings_.rate = 60;
    settings_.pause_every = 2;
    settings_.pause_seconds = 300;
    run({{"A1", message("<1>")}, {"A2", message("<2>")}, {"A3", message("<3>")}});
    ASSERT_EQ(waits.size(), 3u);
    EXPECT_GT(waits[0], 0.9);
    EXPECT_LE(waits[0], 1.0);
    EXPECT_EQ(waits[1], 300);
    EXPECT_GT(waits[2], 0.9);
}

}  // namespace
