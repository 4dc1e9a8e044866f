// The transports driven directly against the tests' real SMTP server on 127.0.0.1: the bytes that arrive, TLS
// and logins, each kind of reply as the outcome it is, one session for many messages; the sendmail route through
// msmtp and through small shell programs; the password's sources.
#include "e2e/smtp_server.h"
#include "mail/message.h"
#include "mail/settings.h"
#include "mail/transport.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <fstream>
#include <memory>
#include <string>
#include <sys/stat.h>
#include <vector>

namespace {

using e2e::smtp_server;

// A composed message for key; its To, Cc and Bcc give three recipients.
mail_message letter(const std::string& key, const std::string& body = "A line.\n.A line that starts with a dot.\n.\n"
                                                                     "..\nThe end.\n") {
    const std::string text = "From: Orders \\<orders@example.org>\nTo: Ann Lee <ann@example.com>\n"
                             "Cc: boss@example.com\nBcc: archive@example.org\nSubject: Order " + key + " für Sie\n\n" +
                             body;
    mail_message m;
    std::string error;
    EXPECT_TRUE(compose_message(text, key, 1800000000, &m, &error)) << error;
    return m;
}

mail_settings smtp_settings(const smtp_server& server, mail_security security, const std::string& user = "") {
    mail_settings s;
    s.server = "127.0.0.1";
    s.port = static_cast<unsigned>(server.port());
    s.security = security;
    s.user = user;
    if (security != mail_security::NONE) s.cafile = smtp_server::cafile();
    return s;
}

std::unique_ptr<mail_transport> transport_for(const mail_settings& s, const std::string& password = "") {
    std::string error;
    std::unique_ptr<mail_transport> t = make_mail_transport(s, password, &error);
    EXPECT_TRUE(t) << error;
    return t;
}

std::string envelope_of(const mail_message& m) {
    std::string json = "{\"mail_from\": \"" + m.sender + "\", \"rcpt_tos\": [";
    for (size_t i = 0; i < m.recipients.size(); ++i) json += (i ? ", \"" : "\"") + m.recipients[i] + "\"";
    return json + "]}\n";
}

const char* result_name(mail_result r) {
    switch (r) {
    case mail_result::DELIVERED: return "DELIVERED";
    case mail_result::REFUSED: return "REFUSED";
    case mail_result::TRY_LATER: return "TRY_LATER";
    case mail_result::DROPPED: return "DROPPED";
    case mail_result::IN_DOUBT: return "IN_DOUBT";
    case mail_result::CANNOT_DELIVER: return "CANNOT_DELIVER";
    }
    return "?";
}
// The SMTP tests need the mail module, which is built only where libcurl is.
#if BRIMOX_HAVE_SMTP
#define SKIP_WITHOUT_SMTP() static_cast<void>(0)
#else
#define SKIP_WITHOUT_SMTP() GTEST_SKIP() << "built without SMTP (no libcurl)"
#endif

#define EXPECT_RESULT(reply, want) \
    EXPECT_STREQ(result_name((reply).result), result_name(want)) << (reply).code << " " << (reply).text

// A transport to the server without TLS (it is on loopback), its session opened.
std::unique_ptr<mail_transport> open_in_the_clear(const smtp_server& server, const std::string& user = "",
                                                  const std::string& password = "") {
    auto t = transport_for(smtp_settings(server, mail_security::NONE, user), password);
    if (t) {
        EXPECT_RESULT(t->open(), mail_result::DELIVERED);
    }
    return t;
}

// Over STARTTLS with the certificate checked against its CA file and a login: the bytes without the Bcc line,
// the envelope with every recipient, and one connection and one login for all the messages.
TEST(SmtpTransport, DeliversTheBytesOnOneSessionOverStartTls) {
    SKIP_WITHOUT_SMTP();
    smtp_server server({"--auth", "mailer:s3cret pass", "--require-starttls"}, true);
    ASSERT_TRUE(server.ok()) << server.error();
    auto t = transport_for(smtp_settings(server, mail_security::STARTTLS, "mailer"), "s3cret pass");
    ASSERT_TRUE(t);
    EXPECT_RESULT(t->open(), mail_result::DELIVERED);
    std::vector<mail_message> sent;
    for (int i = 1; i <= 5; ++i) {
        // One of them much larger than anything handed over at once.
        sent.push_back(i == 3 ? letter("A3", std::string(3000000, 'z') + "\n") : letter("A" + std::to_string(i)));
        const mail_reply r = t->send(sent.back());
        EXPECT_RESULT(r, mail_result::DELIVERED);
        EXPECT_EQ(r.code, 250);
        EXPECT_EQ(r.text, "2.0.0 OK queued as 000" + std::to_string(i));
    }
    t->close();
    ASSERT_EQ(server.messages(), 5);
    for (int i = 1; i <= 5; ++i) {
        const mail_message& m = sent[static_cast<size_t>(i - 1)];
        EXPECT_EQ(server.message(i), m.without_bcc);
        EXPECT_EQ(server.envelope(i), envelope_of(m));
        EXPECT_EQ(m.recipients.size(), 3u);
    }
    EXPECT_EQ(server.message(1).find("Bcc:"), std::string::npos);
    EXPECT_EQ(server.stat("connections"), 1);
    EXPECT_EQ(server.stat("logins"), 1);
    EXPECT_EQ(server.stat("refused_commands"), 0);
}

TEST(SmtpTransport, DeliversOverImplicitTlsAndInTheClearToLoopback) {
    SKIP_WITHOUT_SMTP();
    for (const mail_security security : {mail_security::TLS, mail_security::NONE}) {
        const bool tls = security == mail_security::TLS;
        SCOPED_TRACE(tls ? "tls" : "none");
        smtp_server server(tls ? std::vector<std::string>{"--implicit-tls", "--auth", "u:p"}
                               : std::vector<std::string>{"--auth", "u:p"},
                           tls);
        ASSERT_TRUE(server.ok()) << server.error();
        auto t = transport_for(smtp_settings(server, security, "u"), "p");
        ASSERT_TRUE(t);
        EXPECT_RESULT(t->open(), mail_result::DELIVERED);
        const mail_message m = letter("B1");
        EXPECT_RESULT(t->send(m), mail_result::DELIVERED);
        t->close();
        EXPECT_EQ(server.message(1), m.without_bcc);
        EXPECT_EQ(server.stat("logins"), 1);
    }
}

// Whatever keeps the session from standing is known at open(), before any message: nothing reaches the server,
// and the reason never holds the password.
TEST(SmtpTransport, SessionFailuresAreKnownAtOpen) {
    SKIP_WITHOUT_SMTP();
    struct session_case {
        const char* name;
        std::vector<std::string> server_options;
        bool tls;
        mail_security security;
        bool with_cafile;
        const char* password;
        const char* reason;  // a piece of the reason
    };
    const session_case cases[] = {
        {"wrong password", {"--auth", "u:right"}, true, mail_security::STARTTLS, true, "wrong", "535"},
        {"STARTTLS required, security none", {"--require-starttls"}, true, mail_security::NONE, false, "",
         "STARTTLS"},
        {"certificate not trusted", {}, true, mail_security::STARTTLS, false, "", "certificate"},
        {"STARTTLS not offered", {}, false, mail_security::STARTTLS, false, "", "STARTTLS"},
        {"no login offered before TLS", {"--auth", "u:p"}, true, mail_security::NONE, false, "p",
         "offers no login"},
    };
    for (const session_case& c : cases) {
        SCOPED_TRACE(c.name);
        smtp_server server(c.server_options, c.tls);
        ASSERT_TRUE(server.ok()) << server.error();
        mail_settings s = smtp_settings(server, c.security, *c.password ? "u" : "");
        if (!c.with_cafile) s.cafile.clear();
        auto t = transport_for(s, c.password);
        ASSERT_TRUE(t);
        const mail_reply r = t->open();
        EXPECT_RESULT(r, mail_result::CANNOT_DELIVER);
        std::string reason = r.text;
        for (char& ch : reason) ch = static_cast<char>(std::tolower(static_cast<unsigned char>(ch)));
        std::string want = c.reason;
        for (char& ch : want) ch = static_cast<char>(std::tolower(static_cast<unsigned char>(ch)));
        EXPECT_NE((std::to_string(r.code) + " " + reason).find(want), std::string::npos) << r.code << " " << r.text;
        if (*c.password) {
            EXPECT_EQ(r.text.find(c.password), std::string::npos) << r.text;
        }
        EXPECT_NE(t->send(letter("C1")).result, mail_result::DELIVERED);
        EXPECT_EQ(server.messages(), 0);
    }
}

TEST(SmtpTransport, NoServerListeningIsKnownAtOpen) {
    SKIP_WITHOUT_SMTP();
    int port = 0;
    {
        smtp_server gone;
        ASSERT_TRUE(gone.ok()) << gone.error();
        port = gone.port();
    }
    mail_settings s;
    s.server = "127.0.0.1";
    s.port = static_cast<unsigned>(port);
    s.security = mail_security::NONE;
    auto t = transport_for(s);
    ASSERT_TRUE(t);
    const mail_reply r = t->open();
    EXPECT_RESULT(r, mail_result::CANNOT_DELIVER);
    EXPECT_NE(r.text.find("onnect"), std::string::npos) << r.text;
}

// A recipient refused: the letter goes to nobody, with the server's reply; the session goes on with the next.
TEST(SmtpTransport, ARefusedRecipientRefusesTheWholeLetter) {
    SKIP_WITHOUT_SMTP();
    smtp_server server({"--refuse-recipient", "boss@example.com"});
    ASSERT_TRUE(server.ok()) << server.error();
    auto t = open_in_the_clear(server);
    ASSERT_TRUE(t);
    const mail_reply r = t->send(letter("D1"));
    EXPECT_RESULT(r, mail_result::REFUSED);
    EXPECT_EQ(r.code, 550);
    EXPECT_EQ(r.text, "5.1.1 <boss@example.com>: recipient refused");
    EXPECT_EQ(server.messages(), 0);
    std::string error;
    mail_message other;
    ASSERT_TRUE(compose_message("From: o@example.org\nTo: ann@example.com\nSubject: s\n\nbody\n", "D2", 1800000000,
                                &other, &error))
        << error;
    EXPECT_RESULT(t->send(other), mail_result::DELIVERED);
    ASSERT_EQ(server.messages(), 1);
    EXPECT_EQ(server.message(1), other.without_bcc);
}

// An envelope that could not be said in SMTP's commands is refused before it is sent, the session kept.
TEST(SmtpTransport, AnEnvelopeSmtpCannotCarryIsRefused) {
    SKIP_WITHOUT_SMTP();
    smtp_server server;
    ASSERT_TRUE(server.ok()) << server.error();
    auto t = open_in_the_clear(server);
    ASSERT_TRUE(t);
    const mail_message good = letter("M1");
    for (const auto& [sender, recipients] : std::vector<std::pair<std::string, std::vector<std::string>>>{
             {"a@example.org\r\nRSET", {"b@example.org"}},
             {"a@example.org", {"b@example.org>\r\nDATA"}},
             {"a@example.org", {}},
             {"", {"b@example.org"}}}) {
        mail_message m = good;
        m.sender = sender;
        m.recipients = recipients;
        EXPECT_RESULT(t->send(m), mail_result::REFUSED);
    }
    EXPECT_RESULT(t->send(good), mail_result::DELIVERED);
    EXPECT_EQ(server.messages(), 1);
    EXPECT_EQ(server.stat("connections"), 1);
}

TEST(SmtpTransport, A451IsTryLaterAndTheNextSendDelivers) {
    SKIP_WITHOUT_SMTP();
    smtp_server server({"--tempfail-once"});
    ASSERT_TRUE(server.ok()) << server.error();
    auto t = open_in_the_clear(server);
    ASSERT_TRUE(t);
    const mail_message m = letter("E1");
    const mail_reply later = t->send(m);
    EXPECT_RESULT(later, mail_result::TRY_LATER);
    EXPECT_EQ(later.code, 451);
    EXPECT_EQ(later.text, "4.3.0 try again later");
    EXPECT_EQ(server.messages(), 0);
    EXPECT_RESULT(t->send(m), mail_result::DELIVERED);
    EXPECT_EQ(server.messages(), 1);
    EXPECT_EQ(server.message(1), m.without_bcc);
}

// The connection lost before the message went out: DROPPED; a new session then delivers.
TEST(SmtpTransport, ALostConnectionIsDroppedAndANewSessionDelivers) {
    SKIP_WITHOUT_SMTP();
    smtp_server server({"--drop-at-mail", "2", "--auth", "u:p"});
    ASSERT_TRUE(server.ok()) << server.error();
    auto t = open_in_the_clear(server, "u", "p");
    ASSERT_TRUE(t);
    const mail_message first = letter("F1"), second = letter("F2");
    EXPECT_RESULT(t->send(first), mail_result::DELIVERED);
    const mail_reply lost = t->send(second);
    EXPECT_RESULT(lost, mail_result::DROPPED);
    EXPECT_FALSE(lost.text.empty());
    EXPECT_RESULT(t->send(second), mail_result::DROPPED);  // not without a new session
    EXPECT_RESULT(t->open(), mail_result::DELIVERED);
    EXPECT_RESULT(t->send(second), mail_result::DELIVERED);
    ASSERT_EQ(server.messages(), 2);
    EXPECT_EQ(server.message(2), second.without_bcc);
    EXPECT_EQ(server.stat("connections"), 2);
    EXPECT_EQ(server.stat("logins"), 2);
}

// The connection lost where the reply to the whole message should come: the server may have it, IN_DOUBT; a
// new session then goes on with the next message.
TEST(SmtpTransport, ALostReplyToTheMessageIsInDoubt) {
    SKIP_WITHOUT_SMTP();
    smtp_server server({"--drop-in-data", "1"});
    ASSERT_TRUE(server.ok()) << server.error();
    auto t = open_in_the_clear(server);
    ASSERT_TRUE(t);
    const mail_reply doubt = t->send(letter("N1"));
    EXPECT_RESULT(doubt, mail_result::IN_DOUBT);
    EXPECT_EQ(doubt.code, 0);
    EXPECT_FALSE(doubt.text.empty());
    EXPECT_RESULT(t->send(letter("N2")), mail_result::DROPPED);  // not without a new session
    EXPECT_RESULT(t->open(), mail_result::DELIVERED);
    const mail_message next = letter("N2");
    EXPECT_RESULT(t->send(next), mail_result::DELIVERED);
    ASSERT_EQ(server.messages(), 1);
    EXPECT_EQ(server.message(1), next.without_bcc);
}

// The server closes the connection after a message it accepted: the next message still arrives, once.
TEST(SmtpTransport, AConnectionClosedBetweenMessagesLosesNothing) {
    SKIP_WITHOUT_SMTP();
    smtp_server server({"--drop-after", "1"});
    ASSERT_TRUE(server.ok()) << server.error();
    auto t = open_in_the_clear(server);
    ASSERT_TRUE(t);
    const mail_message first = letter("G1"), second = letter("G2");
    EXPECT_RESULT(t->send(first), mail_result::DELIVERED);
    mail_reply r = t->send(second);
    if (r.result == mail_result::DROPPED) {
        EXPECT_RESULT(t->open(), mail_result::DELIVERED);
        r = t->send(second);
    }
    EXPECT_RESULT(r, mail_result::DELIVERED);
    ASSERT_EQ(server.messages(), 2);
    EXPECT_EQ(server.message(2), second.without_bcc);
}

// ---- the sendmail route ----------------------------------------------------------------------------------------

mail_settings sendmail_settings(const std::string& command) {
    mail_settings s;
    s.method = mail_method::SENDMAIL;
    s.sendmail = command;
    return s;
}

// Through msmtp: the message as the sendmail route gets it, Bcc line and all; msmtp takes the recipients from the
// header lines and leaves the Bcc line out; what arrives is the message without it.
TEST(SendmailTransport, DeliversThroughMsmtpWithTheBccLine) {
    smtp_server server({"--refuse-recipient", "nobody@example.com"});
    ASSERT_TRUE(server.ok()) << server.error();
    const std::string rc = server.dir() + "/msmtp rc";
    {
        std::ofstream(rc) << server.msmtp_config();
    }
    ::chmod(rc.c_str(), 0600);
    auto t = transport_for(sendmail_settings("/usr/bin/msmtp -C '" + rc + "' -t"));
    ASSERT_TRUE(t);
    EXPECT_RESULT(t->open(), mail_result::DELIVERED);
    const mail_message m = letter("H1");
    ASSERT_NE(m.with_bcc.find("\r\nBcc: archive@example.org\r\n"), std::string::npos);
    EXPECT_RESULT(t->send(m), mail_result::DELIVERED);
    ASSERT_EQ(server.messages(), 1);
    EXPECT_EQ(server.message(1), m.without_bcc);
    EXPECT_NE(server.envelope(1).find("\"archive@example.org\""), std::string::npos) << server.envelope(1);

    std::string error;
    mail_message refused;
    ASSERT_TRUE(compose_message("From: o@example.org\nTo: nobody@example.com\nSubject: s\n\nbody\n", "H2",
                                1800000000, &refused, &error))
        << error;
    const mail_reply r = t->send(refused);
    EXPECT_RESULT(r, mail_result::REFUSED);
    EXPECT_NE(r.code, 0);
    EXPECT_NE(r.text.find("550"), std::string::npos) << r.text;
    EXPECT_EQ(server.messages(), 1);
}

// The program's exit status is the outcome: 0 delivered, 75 try later, any other refused with what it said; a
// program that ignores its input does no harm; one that cannot be found cannot deliver.
TEST(SendmailTransport, TheExitStatusIsTheOutcome) {
    struct status_case {
        const char* command;
        mail_result result;
        int code;
        const char* text;
    };
    const status_case cases[] = {
        {"/bin/sh -c 'cat >/dev/null'", mail_result::DELIVERED, 0, "accepted by /bin/sh"},
        {"sh -c 'cat >/dev/null; echo queued'", mail_result::DELIVERED, 0, "queued"},
        {"/bin/sh -c 'cat >/dev/null; echo \"queue busy\" >&2; exit 75'", mail_result::TRY_LATER, 75,
         "queue busy"},
        {"/bin/sh -c 'echo no such user >&2; echo \"  second line\" >&2; exit 67'", mail_result::REFUSED, 67,
         "no such user; second line"},
        {"/bin/true", mail_result::DELIVERED, 0, "accepted by /bin/true"},
        {"/bin/sh -c 'kill -TERM $$'", mail_result::REFUSED, 0,
         "the sendmail program was ended by signal 15 (SIGTERM)"},
    };
    // Larger than a pipe holds, so that a program that stops reading is met.
    const mail_message m = letter("J1", std::string(200000, 'x') + "\n");
    for (const status_case& c : cases) {
        SCOPED_TRACE(c.command);
        auto t = transport_for(sendmail_settings(c.command));
        ASSERT_TRUE(t);
        EXPECT_RESULT(t->open(), mail_result::DELIVERED);
        const mail_reply r = t->send(m);
        EXPECT_RESULT(r, c.result);
        EXPECT_EQ(r.code, c.code);
        EXPECT_EQ(r.text, c.text);
    }
}

// The message reaches the program with Unix line ends, every byte of it.
TEST(SendmailTransport, TheProgramReadsTheWholeMessageWithUnixLineEnds) {
    smtp_server scratch;
    ASSERT_TRUE(scratch.ok()) << scratch.error();
    const std::string copy = scratch.dir() + "/copy";
    auto t = transport_for(sendmail_settings("/bin/sh -c 'cat > \"$0\"' '" + copy + "'"));
    ASSERT_TRUE(t);
    const mail_message m = letter("K1", std::string(100000, 'y') + "\n");
    EXPECT_RESULT(t->send(m), mail_result::DELIVERED);
    std::string want;
    for (size_t i = 0; i < m.with_bcc.size(); ++i)
        if (!(m.with_bcc[i] == '\r' && m.with_bcc[i + 1] == '\n')) want += m.with_bcc[i];
    EXPECT_EQ(e2e::smtp_detail::read_whole(copy), want);
}

TEST(SendmailTransport, AProgramThatCannotRunCannotDeliver) {
    for (const char* command : {"/nonexistent/sendmail -t", "no-such-sendmail-program -t", "/etc/passwd"}) {
        SCOPED_TRACE(command);
        auto t = transport_for(sendmail_settings(command));
        ASSERT_TRUE(t);
        const mail_reply r = t->open();
        EXPECT_RESULT(r, mail_result::CANNOT_DELIVER);
        EXPECT_NE(r.text.find("cannot run the sendmail program"), std::string::npos) << r.text;
        EXPECT_RESULT(t->send(letter("L1")), mail_result::CANNOT_DELIVER);
    }
    std::string error;
    EXPECT_FALSE(make_mail_transport(sendmail_settings("/usr/sbin/sendmail 'unclosed"), "", &error));
    EXPECT_NE(error.find("unclosed '"), std::string::npos) << error;
}

// ---- the password ------------------------------------------------------------------------------------------------

TEST(MailPassword, FromAFileOnlyItsOwnerReadsOrFromTheEnvironment) {
    smtp_server scratch;
    ASSERT_TRUE(scratch.ok()) << scratch.error();
    const std::string file = scratch.dir() + "/password";
    auto write = [&](const std::string& text, mode_t mode) {
        std::ofstream(file, std::ios::trunc) << text;
        ::chmod(file.c_str(), mode);
    };
    mail_settings s;
    std::string password, error;
    EXPECT_TRUE(read_mail_password(s, &password, &error));
    EXPECT_EQ(password, "");

    s.password_file = file;
    write("pass word\r\nsecond line\n", 0600);
    EXPECT_TRUE(read_mail_password(s, &password, &error)) << error;
    EXPECT_EQ(password, "pass word");
    write("last line without end", 0400);
    EXPECT_TRUE(read_mail_password(s, &password, &error)) << error;
    EXPECT_EQ(password, "last line without end");
    for (const mode_t mode : {0640u, 0604u, 0620u}) {
        write("secret\n", mode);
        EXPECT_FALSE(read_mail_password(s, &password, &error)) << mode;
        EXPECT_NE(error.find("others than its owner"), std::string::npos) << error;
        EXPECT_EQ(error.find("secret"), std::string::npos);
    }
    write("\nsecret\n", 0600);
    EXPECT_FALSE(read_mail_password(s, &password, &error));
    EXPECT_NE(error.find("no password"), std::string::npos) << error;
    const std::string link = scratch.dir() + "/link";
    ASSERT_EQ(::symlink(file.c_str(), link.c_str()), 0);
    s.password_file = link;
    EXPECT_FALSE(read_mail_password(s, &password, &error));
    const std::string fifo = scratch.dir() + "/fifo";
    ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
    s.password_file = fifo;
    EXPECT_FALSE(read_mail_password(s, &password, &error));  // and does not wait for a writer
    EXPECT_NE(error.find("not a regular file"), std::string::npos) << error;

    s.password_file.clear();
    s.password_env = "BRIMOX_TEST_MAIL_PASSWORD";
    ::setenv("BRIMOX_TEST_MAIL_PASSWORD", "from the environment", 1);
    EXPECT_TRUE(read_mail_password(s, &password, &error)) << error;
    EXPECT_EQ(password, "from the environment");
    ::unsetenv("BRIMOX_TEST_MAIL_PASSWORD");
    EXPECT_FALSE(read_mail_password(s, &password, &error));
    EXPECT_NE(error.find("BRIMOX_TEST_MAIL_PASSWORD"), std::string::npos) << error;
}

}  // namespace
