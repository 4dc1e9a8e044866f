// The tests' SMTP server itself: what it records of a message that msmtp hands it, and the faults it is asked
// to show (a refused recipient, a login it refuses).
#include "harness.h"
#include "smtp_server.h"

#include <gtest/gtest.h>

#include <string>

namespace {

// Sends message through msmtp to the server, reading the recipients from its header lines.
e2e::run_result msmtp_send(const std::string& message, const std::string& config) {
    e2e::scratch_dir dir;
    dir.write("msmtprc", config, 0600);
    e2e::run_request request;
    request.program = "/usr/bin/msmtp";
    request.args = {"-C", dir.path() + "/msmtprc", "-t"};
    request.input = message;
    return e2e::run(request);
}

// With the Date and Message-ID that msmtp would otherwise add.
const std::string MESSAGE =
    "Date: Fri, 01 Jan 2027 00:00:00 +0000\r\nMessage-ID: <1@example.org>\r\n"
    "From: a@example.org\r\nTo: b@example.org, c@example.org\r\nSubject: dots\r\n\r\n"
    ".a line that begins with a dot\r\n..two\r\nlast\r\n";

TEST(SmtpServer, RecordsTheBytesTheEnvelopeAndTheCounts) {
    e2e::smtp_server server({"--auth", "user:secret"});
    ASSERT_TRUE(server.ok()) << server.error();
    const e2e::run_result r = msmtp_send(MESSAGE, server.msmtp_config("user", "secret"));
    ASSERT_EQ(r.status, 0) << r.err;
    ASSERT_TRUE(server.wait_for_messages(1));
    EXPECT_EQ(server.message(1), MESSAGE);
    EXPECT_EQ(server.envelope(1),
              "{\"mail_from\": \"sender@example.org\", \"rcpt_tos\": [\"b@example.org\", \"c@example.org\"]}\n");
    EXPECT_EQ(server.stat("connections"), 1);
    EXPECT_EQ(server.stat("logins"), 1);
    EXPECT_EQ(server.stat("refused_commands"), 0);
}

TEST(SmtpServer, RefusesWhatItIsToldToRefuse) {
    e2e::smtp_server server({"--auth", "user:secret", "--refuse-recipient", "c@example.org"});
    ASSERT_TRUE(server.ok()) << server.error();
    e2e::run_result r = msmtp_send(MESSAGE, server.msmtp_config("user", "wrong"));
    EXPECT_NE(r.status, 0);
    r = msmtp_send(MESSAGE, server.msmtp_config("user", "secret"));
    EXPECT_NE(r.status, 0);
    EXPECT_NE(r.err.find("550"), std::string::npos) << r.err;
    EXPECT_EQ(server.messages(), 0);
    EXPECT_EQ(server.stat("logins"), 1);
    EXPECT_GE(server.stat("refused_commands"), 2);
}

}  // namespace
