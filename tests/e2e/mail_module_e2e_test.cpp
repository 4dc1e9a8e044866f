// End-to-end: the mail module and libcurl are loaded by a run that sends by SMTP and by no other run (a plain
// merge, the dry run of --mail, sending through the sendmail program), as the dynamic loader's trace shows.
#include "harness.h"
#include "smtp_server.h"

#include <gtest/gtest.h>

#include <string>

namespace {

const std::string LETTER = "From: o@example.org\nTo: <first> \\<<email>>\nSubject: s\n\nDear <first>,\nhello.\n";
const std::string LIST = "IDCode = A1\nfirst = Ann\nemail = ann@example.com\n==\n"
                         "IDCode = A2\nfirst = Bo\nemail = bo@example.com\n==\n";

// The run's standard error with the loader's trace of every file it loads.
e2e::run_result traced(const std::vector<std::string>& args, const std::string& settings) {
    e2e::run_request request;
    request.args = args;
    request.args.insert(request.args.end(), {"-d", "people.dat", "letter.txt"});
    request.files = {{"letter.txt", LETTER}, {"people.dat", LIST}, {"mail.conf", settings}};
    request.env = {"LD_DEBUG=files"};
    return e2e::run(request);
}

bool loaded(const e2e::run_result& r, const std::string& file) {
    return r.err.find("file=" + file) != std::string::npos ||
           r.err.find("/" + file + " [0];  dynamically loaded") != std::string::npos;
}

TEST(MailModule, OnlyARunThatSendsBySmtpLoadsIt) {
    e2e::smtp_server server;
    ASSERT_TRUE(server.ok()) << server.error();
    const std::string smtp = "server = 127.0.0.1\nport = " + std::to_string(server.port()) + "\nsecurity = none\n";
    const std::string sendmail = "method = sendmail\nsendmail = /bin/sh -c 'cat >/dev/null'\n";
    struct run_case {
        const char* name;
        std::vector<std::string> args;
        std::string settings;
        bool loads;
    };
    const run_case cases[] = {
        {"plain merge", {}, smtp, false},
        {"dry run", {"--mail=mail.conf"}, smtp, false},
        {"sendmail route", {"--mail=mail.conf", "--send"}, sendmail, false},
        {"SMTP", {"--mail=mail.conf", "--send"}, smtp, true},
    };
    for (const run_case& c : cases) {
        SCOPED_TRACE(c.name);
        if (c.loads && !BRIMOX_HAVE_SMTP) continue;  // built without it: nothing to load
        const e2e::run_result r = traced(c.args, c.settings);
        EXPECT_EQ(r.status, 0) << r.err.substr(r.err.size() > 2000 ? r.err.size() - 2000 : 0);
        EXPECT_NE(r.err.find("file="), std::string::npos) << "no trace of the loader";
        EXPECT_EQ(loaded(r, "brimox-mail.so"), c.loads);
        EXPECT_EQ(loaded(r, "libcurl.so"), c.loads);
    }
    EXPECT_EQ(server.messages(), BRIMOX_HAVE_SMTP ? 2 : 0);
}

}  // namespace
