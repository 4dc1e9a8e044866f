// End-to-end: messages delivered (--mail --send) to a real SMTP server on 127.0.0.1 and through msmtp as the
// sendmail program: what arrives against --eml and the dry run, refusals, retries, runs that cannot deliver,
// --limit, reruns that send nothing twice, runs killed or stopped at many moments, and two runs on one journal.
#include "merge_texts.h"
#include "smtp_server.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <csignal>
#include <fcntl.h>
#include <map>
#include <string>
#include <sys/stat.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>
#include <vector>

namespace {

const std::string PYTHON = "/usr/bin/python3";
const std::string READER = std::string(BRIMOX_SOURCE_DIR) + "/tests/e2e/mail_read.py";
const std::string EPOCH = "SOURCE_DATE_EPOCH=1800000000";

const std::string LETTER =
    "From: Orders \\<orders@example.org>\n"
    "To: <first> <last> \\<<email>>\n"
    "Cc: <manager?>\n"
    "Bcc: archive@example.org\n"
    "Subject: Ihre Bestellung: <item>\n"
    "Attach: <invoice?>\n"
    "\n"
    "Dear <first> <last>,\n"
    "your order <IDCode> is on its way.\n";

const std::string LIST =
    "IDCode = A1\nfirst = Jürgen\nlast = Müller\nemail = j@example.de\nitem = Bücher\ninvoice = inv/A1 ü.pdf\n"
    "manager =\n==\n"
    "IDCode = A2\nfirst = Ann\nlast = Lee\nemail = ann@example.com\nitem = books\ninvoice =\n"
    "manager = Boss <boss@example.com>\n==\n"
    "IDCode = A3\nfirst = Bo\nlast = Ray\nemail = bo@example.com\nitem = pens\ninvoice =\nmanager =\n==\n";

const std::string PDF_BYTES = std::string("%PDF-1.4\n\x00\x01\xff binary\n", 20);

bool have_tools() {
    return ::access(PYTHON.c_str(), X_OK) == 0 && ::access("/usr/lib/python3/dist-packages/aiosmtpd", F_OK) == 0;
}

// A list of n persons P001..., each with an address of their own.
std::string numbered_list(int n) {
    std::string list;
    for (int i = 1; i <= n; ++i) {
        char key[16];
        std::snprintf(key, sizeof key, "P%03d", i);
        list += std::string("IDCode = ") + key + "\nfirst = F\nlast = L" + key + "\nemail = " + key +
                "@example.com\nitem = x\ninvoice =\nmanager =\n==\n";
    }
    return list;
}

std::string plain_settings(const e2e::smtp_server& s, const std::string& more = "") {
    return "server = 127.0.0.1\nport = " + std::to_string(s.port()) + "\nsecurity = none\n" + more;
}

// The runs of one test share a scratch directory: the journal and the .eml files stay between them.
class Send : public ::testing::Test {
protected:
    void SetUp() override {
        if (!have_tools()) GTEST_SKIP() << "python3-aiosmtpd is not installed";
        dir_.write("letter.txt", LETTER);
        dir_.write("people.dat", LIST);
        dir_.write("inv/A1 ü.pdf", PDF_BYTES);
        dir_.write("eml/.keep", "");
    }
    e2e::run_result brimox(std::vector<std::string> args, std::vector<std::string> env = {}) {
        e2e::run_request request;
        request.args = {"--mail=mail.conf"};
        request.args.insert(request.args.end(), args.begin(), args.end());
        request.args.insert(request.args.end(), {"-d", "people.dat", "letter.txt"});
        request.env = std::move(env);
        request.env.push_back(EPOCH);
        request.dir = dir_.path();
        return e2e::run(request);
    }
    e2e::run_result send(std::vector<std::string> more = {}, std::vector<std::string> env = {}) {
        more.insert(more.begin(), "--send");
        return brimox(std::move(more), std::move(env));
    }
    // The messages the server received, by their To: address, counted.
    static std::map<std::string, int> arrivals(const e2e::smtp_server& s) {
        std::map<std::string, int> seen;
        for (int n = 1; n <= s.messages(); ++n) {
            const std::string m = s.message(n);
            const size_t to = m.find("\r\nTo: ");
            seen[m.substr(to + 6, m.find("\r\n", to + 2) - to - 6)]++;
        }
        return seen;
    }

    e2e::scratch_dir dir_;
};

std::string summary(int delivered, int already, int refused, int later, int left, int doubt) {
    return "brimox: " + std::to_string(delivered) + " delivered, " + std::to_string(already) + " already delivered, " +
           std::to_string(refused) + " refused, " + std::to_string(later) + " to try later, " + std::to_string(left) +
           " left, " + std::to_string(doubt) + " in doubt\n";
}

// Over STARTTLS with a login: each message arrives as --eml holds it and as the dry run shows it without its
// Bcc: line, the envelope holds every recipient (Bcc too), one connection and one login for the run; the names,
// the subject and the attachment decode; the journal holds no password; a rerun sends nothing.
TEST_F(Send, WhatArrivesIsWhatTheDryRunShows) {
    e2e::smtp_server server({"--auth", "mailer:s3cret word"}, true);
    ASSERT_TRUE(server.ok()) << server.error();
    dir_.write("mail.conf", "server = 127.0.0.1\nport = " + std::to_string(server.port()) +
                                "\nsecurity = starttls\ncafile = " + server.cafile() +
                                "\nuser = mailer\npassword-env = SMTP_PASSWORD\n");
    const std::vector<std::string> password = {"SMTP_PASSWORD=s3cret word"};
    const e2e::run_result r = send({"--eml=eml"}, password);
    ASSERT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(r.out, "");
    EXPECT_EQ(r.err, summary(3, 0, 0, 0, 0, 0));
    ASSERT_EQ(server.messages(), 3);
    EXPECT_EQ(server.stat("connections"), 1);
    EXPECT_EQ(server.stat("logins"), 1);

    const e2e::run_result dry = brimox({});
    ASSERT_EQ(dry.status, 0) << dry.err;
    dir_.write("dry.mbox", dry.out);
    e2e::run_request split;
    split.program = PYTHON;
    split.args = {READER, "split", "dry.mbox", "split-"};
    split.dir = dir_.path();
    ASSERT_EQ(e2e::run(split).status, 0);
    for (int n = 1; n <= 3; ++n) {
        const std::string eml = dir_.read("eml/000" + std::to_string(n) + ".eml");
        EXPECT_EQ(server.message(n), eml) << n;
        std::string shown = dir_.read("split-" + std::to_string(n));
        const size_t bcc = shown.find("\r\nBcc: archive@example.org\r\n");
        ASSERT_NE(bcc, std::string::npos);
        EXPECT_EQ(shown.erase(bcc + 2, 26), eml) << n;
    }
    EXPECT_EQ(server.envelope(2), "{\"mail_from\": \"orders@example.org\", \"rcpt_tos\": [\"ann@example.com\", "
                                  "\"archive@example.org\", \"boss@example.com\"]}\n");

    e2e::run_request read;
    read.program = PYTHON;
    read.args = {READER, "eml", server.spool() + "/0001.eml"};
    const e2e::run_result shown = e2e::run(read);
    ASSERT_EQ(shown.status, 0) << shown.err;
    EXPECT_NE(shown.out.find("To: Jürgen Müller <j@example.de>\n"), std::string::npos) << shown.out;
    EXPECT_NE(shown.out.find("Subject: Ihre Bestellung: Bücher\n"), std::string::npos) << shown.out;
    EXPECT_NE(shown.out.find("Dear Jürgen Müller,\nyour order A1 is on its way.\n"), std::string::npos);
    EXPECT_NE(shown.out.find("attachment: application/pdf A1 ü.pdf 255044462d312e340a0001ff2062696e6172790a\n"),
              std::string::npos)
        << shown.out;
    EXPECT_EQ(dir_.read("mail.conf.journal").find("s3cret"), std::string::npos);

    const e2e::run_result again = send({}, password);
    EXPECT_EQ(again.status, 0) << again.err;
    EXPECT_EQ(again.err, summary(0, 3, 0, 0, 0, 0));
    EXPECT_EQ(server.messages(), 3);
    EXPECT_EQ(server.stat("connections"), 1);  // nothing left to send: no connection
}

// A recipient the server refuses refuses the letter whole (none of its recipients gets it), the run goes on,
// the person is named with the server's reply, and the status is 3; a rerun names it again and sends nothing.
TEST_F(Send, ARefusedRecipientRefusesTheLetterWhole) {
    e2e::smtp_server server({"--refuse-recipient", "boss@example.com"});
    ASSERT_TRUE(server.ok()) << server.error();
    dir_.write("mail.conf", plain_settings(server));
    const e2e::run_result r = send();
    EXPECT_EQ(r.status, 3);
    EXPECT_EQ(r.err, "brimox: A2: refused: 550 5.1.1 <boss@example.com>: recipient refused\n" +
                         summary(2, 0, 1, 0, 0, 0));
    EXPECT_EQ(arrivals(server), (std::map<std::string, int>{{"=?UTF-8?B?SsO8cmdlbiBNw7xsbGVy?= <j@example.de>", 1},
                                                           {"Bo Ray <bo@example.com>", 1}}));
    const e2e::run_result again = send();
    EXPECT_EQ(again.status, 3);
    EXPECT_EQ(again.err, "brimox: A2: refused in an earlier run, not sent again: 550 5.1.1 <boss@example.com>: "
                         "recipient refused\n" + summary(0, 2, 1, 0, 0, 0));
    EXPECT_EQ(server.messages(), 2);
}

// A server that says 451 to each message once: each is asked again after a second, and delivered.
TEST_F(Send, ATemporaryRefusalIsAskedAgain) {
    e2e::smtp_server server({"--tempfail-once"});
    ASSERT_TRUE(server.ok()) << server.error();
    dir_.write("mail.conf", plain_settings(server));
    const e2e::run_result r = send({"--to=A3"});
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(r.err, summary(1, 0, 0, 0, 0, 0));
    EXPECT_EQ(server.messages(), 1);
    const std::string journal = dir_.read("mail.conf.journal");
    EXPECT_NE(journal.find(" try-later key=A3 to=archive@example.org,bo@example.com digest="), std::string::npos)
        << journal;
    EXPECT_NE(journal.find("reply=451 4.3.0 try again later\n"), std::string::npos) << journal;
}

// A connection lost before a message went out: reconnected after a wait, the message sent again, and nobody
// gets two; the rate spaces the messages (120 a minute: half a second apart).
TEST_F(Send, ALostConnectionAndTheRate) {
    e2e::smtp_server server({"--drop-at-mail", "2"});
    ASSERT_TRUE(server.ok()) << server.error();
    dir_.write("mail.conf", plain_settings(server, "rate = 120\n"));
    const auto start = std::chrono::steady_clock::now();
    const e2e::run_result r = send();
    EXPECT_GE(std::chrono::steady_clock::now() - start, std::chrono::milliseconds(1900));  // 1 s wait, 2 spacings
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(r.err, summary(3, 0, 0, 0, 0, 0));
    EXPECT_EQ(server.stat("connections"), 2);
    const std::map<std::string, int> seen = arrivals(server);
    EXPECT_EQ(seen.size(), 3u);
    for (const auto& [to, count] : seen) EXPECT_EQ(count, 1) << to;
}

// A connection lost where the reply to a whole message should come: that letter is in doubt (status 5), named,
// and not sent again by a rerun; the others go; --resend-doubtful sends it, once.
TEST_F(Send, ALostReplyLeavesTheLetterInDoubt) {
    e2e::smtp_server server({"--drop-in-data", "2"});
    ASSERT_TRUE(server.ok()) << server.error();
    dir_.write("mail.conf", plain_settings(server));
    e2e::run_result r = send();
    EXPECT_EQ(r.status, 5) << r.err;
    EXPECT_EQ(r.err.find("brimox: A2: in doubt: the connection was lost after the message was handed over and "
                         "before the server's reply ("),
              0u)
        << r.err;
    EXPECT_NE(r.err.find("); not sent again (--resend-doubtful sends it)\n" + summary(2, 0, 0, 0, 0, 1)),
              std::string::npos)
        << r.err;
    EXPECT_EQ(server.messages(), 2);
    r = send();
    EXPECT_EQ(r.status, 5) << r.err;
    EXPECT_NE(r.err.find("brimox: A2: in doubt: "), std::string::npos) << r.err;
    EXPECT_EQ(server.messages(), 2);
    r = send({"--resend-doubtful"});
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(r.err, summary(1, 2, 0, 0, 0, 0));
    const std::map<std::string, int> seen = arrivals(server);
    EXPECT_EQ(seen.size(), 3u);
    for (const auto& [to, count] : seen) EXPECT_EQ(count, 1) << to;
}

// --confirm asks before the first message as before the first letter: Q sends nothing; a SIGINT at the prompt
// ends the run at once (nothing is under way).
TEST_F(Send, ConfirmAsksBeforeTheFirstMessage) {
    e2e::smtp_server server;
    ASSERT_TRUE(server.ok()) << server.error();
    dir_.write("mail.conf", plain_settings(server));
    e2e::run_request request;
    request.args = {"--mail=mail.conf", "--send", "--confirm", "-d", "people.dat", "letter.txt"};
    request.env = {EPOCH};
    request.dir = dir_.path();
    request.input = "q";
    e2e::run_result r = e2e::run(request);
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_NE(r.err.find("Press ENTER    -- When ready to print first page"), std::string::npos) << r.err;
    EXPECT_EQ(server.messages(), 0);
    const e2e::pty_result stopped = e2e::run_on_pty(request, {{"-> ", "", SIGINT}});
    EXPECT_EQ(stopped.status, 128 + SIGINT) << stopped.screen;
    EXPECT_EQ(server.messages(), 0);
    request.input = "\n";
    r = e2e::run(request);
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_TRUE(r.err.ends_with(summary(3, 0, 0, 0, 0, 0))) << r.err;
    EXPECT_EQ(server.messages(), 3);
}

// Runs that cannot deliver at all stop before anything is sent, say why, and end with status 6.
TEST_F(Send, NoDeliveryAtAll) {
    e2e::smtp_server tls({"--require-starttls", "--auth", "mailer:right"}, true);
    ASSERT_TRUE(tls.ok()) << tls.error();
    const std::string login = "user = mailer\npassword-env = SMTP_PASSWORD\n";
    const struct {
        const char* name;
        std::string settings;
        const char* reason;
    } cases[] = {
        {"security = none against a server that requires STARTTLS", plain_settings(tls, login), ": 530 "},
        {"a wrong password",
         "server = 127.0.0.1\nport = " + std::to_string(tls.port()) + "\ncafile = " + tls.cafile() + "\n" + login,
         ": 535 "},
        {"nobody listening", "server = 127.0.0.1\nport = 1\nsecurity = none\n", "connect"},
        {"no sendmail program", "method = sendmail\nsendmail = ./no-such-sendmail -t\n",
         ": cannot run the sendmail program './no-such-sendmail': No such file or directory (nothing was sent)"},
    };
    int n = 0;
    for (const auto& c : cases) {
        dir_.write("mail.conf", c.settings + "journal = " + std::to_string(++n) + ".journal\n");
        const e2e::run_result r = send({}, {"SMTP_PASSWORD=wrong"});
        EXPECT_EQ(r.status, 6) << c.name << "\n" << r.err;
        EXPECT_NE(r.err.find("brimox: cannot deliver: "), std::string::npos) << c.name << "\n" << r.err;
        EXPECT_NE(r.err.find("(nothing was sent)\n" + summary(0, 0, 0, 0, 3, 0)), std::string::npos)
            << c.name << "\n" << r.err;
        EXPECT_EQ(r.err.find("wrong"), std::string::npos) << r.err;
        EXPECT_NE(r.err.find(c.reason), std::string::npos) << c.name << "\n" << r.err;
    }
    EXPECT_EQ(tls.messages(), 0);
}

// --limit delivers so many and leaves the rest (status 4); reruns send the rest, none twice; a changed letter is
// said, and still sends nobody a second message.
TEST_F(Send, LimitThenRerun) {
    e2e::smtp_server server;
    ASSERT_TRUE(server.ok()) << server.error();
    dir_.write("mail.conf", plain_settings(server));
    dir_.write("people.dat", numbered_list(5));
    e2e::run_result r = send({"--limit=2"});
    EXPECT_EQ(r.status, 4) << r.err;
    EXPECT_EQ(r.err, summary(2, 0, 0, 0, 3, 0));
    r = send({"--limit=2"});
    EXPECT_EQ(r.status, 4) << r.err;
    EXPECT_EQ(r.err, summary(2, 2, 0, 0, 1, 0));
    dir_.write("letter.txt", LETTER + "Kind regards\n");
    r = send();
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_NE(r.err.find("brimox: the letter may have changed since the journal's last run ("), std::string::npos)
        << r.err;
    EXPECT_TRUE(r.err.ends_with("): no letter it records as delivered is sent again\n" + summary(1, 4, 0, 0, 0, 0)))
        << r.err;
    const std::map<std::string, int> seen = arrivals(server);
    EXPECT_EQ(seen.size(), 5u);
    for (const auto& [to, count] : seen) EXPECT_EQ(count, 1) << to;
    // The list from standard input: nothing is said of a change that cannot be known, nothing is sent twice.
    dir_.write("more.dat", numbered_list(6));
    for (const char* expected : {"1 delivered, 5 already", "0 delivered, 6 already"}) {
        e2e::run_request request;
        request.program = "/bin/sh";
        request.args = {"-c", "\"$0\" --mail=mail.conf --send -d - letter.txt <more.dat", e2e::binary()};
        request.env = {EPOCH};
        request.dir = dir_.path();
        r = e2e::run(request);
        EXPECT_EQ(r.status, 0) << r.err;
        EXPECT_EQ(r.err, std::string("brimox: ") + expected + " delivered, 0 refused, 0 to try later, 0 left, 0 in "
                                                              "doubt\n");
    }
    EXPECT_EQ(server.messages(), 6);
}

// A run of the program in the background, its standard output and error in files of the directory.
pid_t start_brimox(const std::string& dir, const std::vector<std::string>& args, const std::string& name) {
    std::vector<std::string> words = {e2e::binary()};
    words.insert(words.end(), args.begin(), args.end());
    std::vector<std::string> env = {"PATH=/usr/bin:/bin", "HOME=" + dir, EPOCH};
    for (const char* variable : {"ASAN_OPTIONS", "UBSAN_OPTIONS", "LSAN_OPTIONS"})
        if (const char* value = std::getenv(variable)) env.push_back(std::string(variable) + "=" + value);
    std::vector<char*> argv, envp;
    for (std::string& w : words) argv.push_back(w.data());
    argv.push_back(nullptr);
    for (std::string& e : env) envp.push_back(e.data());
    envp.push_back(nullptr);
    const std::string out = dir + "/" + name + ".out", err = dir + "/" + name + ".err";
    const pid_t pid = ::fork();
    if (pid == 0) {
        ::signal(SIGINT, SIG_DFL);
        ::signal(SIGTERM, SIG_DFL);
        const int o = ::open(out.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
        const int e = ::open(err.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
        const int n = ::open("/dev/null", O_RDONLY);
        if (o < 0 || e < 0 || n < 0 || ::chdir(dir.c_str()) != 0) ::_exit(127);
        ::dup2(n, 0);
        ::dup2(o, 1);
        ::dup2(e, 2);
        ::execve(argv[0], argv.data(), envp.data());
        ::_exit(127);
    }
    return pid;
}

int wait_status(pid_t pid) {
    int status = 0;
    while (::waitpid(pid, &status, 0) < 0 && errno == EINTR) {
    }
    return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
}

const std::vector<std::string> SEND_ARGS = {"--mail=mail.conf", "--send", "-d", "people.dat", "letter.txt"};

// SIGINT and SIGTERM while a message is under way (the server answers it a second after taking it): it is finished
// and recorded, the session closed, the counts said, the status 130 or 143; a rerun sends the rest.
TEST_F(Send, StoppedBySignalAfterTheMessageUnderWay) {
    for (const int sig : {SIGINT, SIGTERM}) {
        e2e::smtp_server server({"--delay-accept", "1"});
        ASSERT_TRUE(server.ok()) << server.error();
        dir_.write("mail.conf", plain_settings(server, "journal = " + std::to_string(sig) + ".journal\n"));
        const pid_t pid = start_brimox(dir_.path(), SEND_ARGS, "stopped");
        ASSERT_TRUE(server.wait_for_messages(1));
        ::kill(pid, sig);
        EXPECT_EQ(wait_status(pid), 128 + sig);
        const std::string name = sig == SIGINT ? "SIGINT" : "SIGTERM";
        EXPECT_EQ(dir_.read("stopped.err"),
                  "brimox: stopped by " + name + ": 1 sent this run, 2 left for a later run\n" + summary(1, 0, 0, 0, 2, 0));
        EXPECT_NE(dir_.read(std::to_string(sig) + ".journal").find(" delivered key=A1 "), std::string::npos);
        EXPECT_EQ(server.messages(), 1);
        const e2e::run_result r = send();
        EXPECT_EQ(r.status, 0) << r.err;
        EXPECT_EQ(r.err, summary(2, 1, 0, 0, 0, 0));
        EXPECT_EQ(server.messages(), 3);
    }
}

// A second signal ends the run at once.
TEST_F(Send, ASecondSignalStopsAtOnce) {
    e2e::smtp_server server({"--delay-accept", "3"});
    ASSERT_TRUE(server.ok()) << server.error();
    dir_.write("mail.conf", plain_settings(server));
    const pid_t pid = start_brimox(dir_.path(), SEND_ARGS, "stopped");
    ASSERT_TRUE(server.wait_for_messages(1));
    const auto start = std::chrono::steady_clock::now();
    ::kill(pid, SIGINT);
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
    ::kill(pid, SIGINT);
    EXPECT_EQ(wait_status(pid), 128 + SIGINT);
    EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(2));
    // The letter under way is in doubt: named by the rerun, not sent again.
    const e2e::run_result r = send({"--limit=0"});
    EXPECT_EQ(r.status, 5) << r.err;
    EXPECT_TRUE(r.err.starts_with("brimox: A1: in doubt: ")) << r.err;
}

// While one run sends, a second on the same journal says so and stops with status 1, sending nothing.
TEST_F(Send, TwoRunsOnOneJournal) {
    e2e::smtp_server server({"--delay-accept", "0.5"});
    ASSERT_TRUE(server.ok()) << server.error();
    dir_.write("mail.conf", plain_settings(server));
    const pid_t first = start_brimox(dir_.path(), SEND_ARGS, "first");
    ASSERT_TRUE(server.wait_for_messages(1));
    const e2e::run_result second = send();
    EXPECT_EQ(second.status, 1);
    EXPECT_EQ(second.err, "brimox: the journal 'mail.conf.journal' is in use by another run (it is locked): only "
                          "one run at a time may send with it\n");
    EXPECT_EQ(wait_status(first), 0) << dir_.read("first.err");
    EXPECT_EQ(server.messages(), 3);
}

// Killed (SIGKILL) at one of many moments and run again: every person gets exactly one message, except at most
// one letter named in doubt (killed between the server's acceptance and its record: it arrived; or just before
// the hand-over: it did not), which every rerun names and keeps back, and --resend-doubtful sends.
TEST_F(Send, KilledAtManyMomentsNobodyGetsTwo) {
    dir_.write("people.dat", numbered_list(6));
    for (const int moment_ms : {40, 170, 290, 410, 560}) {
        e2e::smtp_server server({"--delay-accept", "0.1"});
        ASSERT_TRUE(server.ok()) << server.error();
        dir_.write("mail.conf", plain_settings(server, "journal = " + std::to_string(moment_ms) + ".journal\n"));
        const pid_t pid = start_brimox(dir_.path(), SEND_ARGS, "killed");
        std::this_thread::sleep_for(std::chrono::milliseconds(moment_ms));
        ::kill(pid, SIGKILL);
        wait_status(pid);
        const e2e::run_result rerun = send();
        ASSERT_TRUE(rerun.status == 0 || rerun.status == 5) << moment_ms << "\n" << rerun.err;
        std::vector<std::string> doubtful;
        for (size_t at = 0; (at = rerun.err.find(": in doubt: ", at)) != std::string::npos; ++at)
            doubtful.push_back(rerun.err.substr(at - 4, 4));
        ASSERT_LE(doubtful.size(), 1u) << rerun.err;
        EXPECT_EQ(rerun.status, doubtful.empty() ? 0 : 5) << rerun.err;
        std::map<std::string, int> seen = arrivals(server);
        for (int i = 1; i <= 6; ++i) {
            char key[16];
            std::snprintf(key, sizeof key, "P%03d", i);
            const std::string to = std::string("F L") + key + " <" + key + "@example.com>";
            if (!doubtful.empty() && doubtful[0] == key) {
                EXPECT_LE(seen[to], 1) << moment_ms << " " << to;
            } else {
                EXPECT_EQ(seen[to], 1) << moment_ms << " " << to << "\n" << rerun.err;
            }
        }
        const e2e::run_result resend = send({"--resend-doubtful"});
        EXPECT_EQ(resend.status, 0) << resend.err;
        EXPECT_EQ(resend.err, summary(static_cast<int>(doubtful.size()), 6 - static_cast<int>(doubtful.size()), 0, 0,
                                      0, 0));
        seen = arrivals(server);
        EXPECT_EQ(seen.size(), 6u);
        for (const auto& [to, count] : seen) EXPECT_LE(count, doubtful.empty() ? 1 : 2) << to;
    }
}

// The sendmail route: msmtp takes each message (Bcc: line and all, as --eml keeps it) and hands it to the server.
TEST_F(Send, TheSendmailRouteWithMsmtp) {
    if (::access("/usr/bin/msmtp", X_OK) != 0) GTEST_SKIP() << "msmtp is not installed";
    e2e::smtp_server server;
    ASSERT_TRUE(server.ok()) << server.error();
    dir_.write("msmtprc", server.msmtp_config(), 0600);
    dir_.write("mail.conf", "method = sendmail\nsendmail = /usr/bin/msmtp -C msmtprc -t\n");
    const e2e::run_result r = send({"--eml=eml"});
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(r.err, summary(3, 0, 0, 0, 0, 0));
    ASSERT_EQ(server.messages(), 3);
    const std::string eml = dir_.read("eml/0002.eml");
    EXPECT_NE(eml.find("\r\nBcc: archive@example.org\r\n"), std::string::npos);
    EXPECT_NE(server.envelope(2).find("archive@example.org"), std::string::npos) << server.envelope(2);
    const std::string arrived = server.message(2);
    EXPECT_NE(arrived.find(eml.substr(eml.find("\r\n\r\n"))), std::string::npos);
    EXPECT_EQ(send().err, summary(0, 3, 0, 0, 0, 0));
}

// On a terminal a line of progress shows the messages sent, those sent before, the share of the list left and the
// rate; it is cleared before the closing line.
TEST_F(Send, ProgressOnATerminal) {
    e2e::smtp_server server({"--delay-accept", "0.3"});
    ASSERT_TRUE(server.ok()) << server.error();
    dir_.write("mail.conf", plain_settings(server));
    ASSERT_EQ(send({"--to=A1"}).status, 0);
    e2e::run_request request;
    request.args = {"--mail=mail.conf", "--send", "-d", "people.dat", "letter.txt"};
    request.env = {EPOCH};
    request.dir = dir_.path();
    const e2e::pty_result r = e2e::run_on_pty(request, {});
    EXPECT_EQ(r.status, 0) << r.screen;
    EXPECT_NE(r.screen.find("\rbrimox: 1 sent, 1 sent before, 0% of the list left, 0.0 a minute\033[K"),
              std::string::npos)
        << r.screen;
    EXPECT_NE(r.screen.find("\rbrimox: 2 sent, 1 sent before, 0% of the list left, "), std::string::npos) << r.screen;
    EXPECT_TRUE(r.screen.ends_with("\r\033[K" + summary(2, 1, 0, 0, 0, 0).replace(summary(2, 1, 0, 0, 0, 0).size() - 1, 1, "\r\n")))
        << r.screen;
}

#if BRIMOX_HAVE_PDF
// With --pdf-dir in the same run, each person's PDF is whole before the message that attaches it is made.
TEST_F(Send, APdfOfTheRunAttached) {
    e2e::smtp_server server;
    ASSERT_TRUE(server.ok()) << server.error();
    dir_.write("mail.conf", plain_settings(server));
    dir_.write("letter.txt", "From: orders@example.org\nTo: <email>\nSubject: Invoice\nAttach: pdf/<IDCode>.pdf\n"
                             "\nYour invoice, <first>.\n");
    ::mkdir((dir_.path() + "/pdf").c_str(), 0755);
    const e2e::run_result r = send({"--pdf-dir=pdf", "--eml=eml"});
    ASSERT_EQ(r.status, 0) << r.err;
    ASSERT_EQ(server.messages(), 3);
    for (int n = 1; n <= 3; ++n) {
        const std::string key = "A" + std::to_string(n);
        e2e::run_request read;
        read.program = PYTHON;
        read.args = {READER, "eml", server.spool() + "/000" + std::to_string(n) + ".eml"};
        const e2e::run_result shown = e2e::run(read);
        std::string hex;
        for (const char byte : dir_.read("pdf/" + key + ".pdf")) {
            const auto c = static_cast<unsigned char>(byte);
            static const char digits[] = "0123456789abcdef";
            hex += digits[c >> 4];
            hex += digits[c & 15];
        }
        EXPECT_NE(shown.out.find("attachment: application/pdf " + key + ".pdf " + hex + "\n"), std::string::npos)
            << shown.out;
    }
}
#endif

TEST(SendUsage, OptionsThatGoTogether) {
    const struct {
        std::vector<std::string> args;
        const char* message;
    } cases[] = {
        {{"--send", "letter.txt"}, "--send delivers messages: it needs --mail"},
        {{"--limit=3", "--mail=m", "letter.txt"}, "--limit and --resend-doubtful are for delivery: they need --send"},
        {{"--resend-doubtful", "--mail=m", "letter.txt"},
         "--limit and --resend-doubtful are for delivery: they need --send"},
        {{"--limit=3x", "--mail=m", "--send", "letter.txt"}, "--limit=3x: the limit is a whole number of messages"},
        {{"--limit=", "--mail=m", "--send", "letter.txt"}, "--limit=: the limit is a whole number of messages"},
    };
    for (const auto& c : cases) {
        const e2e::run_result r = e2e::run(e2e::merge_request(c.args, ""));
        EXPECT_EQ(r.status, 1);
        EXPECT_EQ(r.err, std::string("brimox: ") + c.message + "\nTry 'brimox --help' for more information.\n");
    }
}

}  // namespace
