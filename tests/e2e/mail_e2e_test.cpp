// End-to-end: letters made into email messages (--mail): the dry run's mbox and the --eml files, read back with
// Python's email package, the refusals that name a person, and the settings file's checks.
#include "merge_texts.h"

#include <gtest/gtest.h>

#include <map>
#include <string>
#include <unistd.h>
#include <vector>

namespace {

using e2e::shell_request;

const std::string PYTHON = "/usr/bin/python3";
const std::string READER = std::string(BRIMOX_SOURCE_DIR) + "/tests/e2e/mail_read.py";
// A fixed composing time, so that every run gives the same bytes.
const std::string EPOCH = "SOURCE_DATE_EPOCH=1800000000";
const std::string SETTINGS = "server = 127.0.0.1\nsecurity = none\n";

const std::string LETTER =
    "From: Orders \\<orders@example.org>\n"
    "To: <title> <first> <last> \\<<email>>\n"
    "Cc: <manager?>\n"
    "Bcc: archive@example.org\n"
    "Subject: Your order of <item>\n"
    "Attach: <invoice?>\n"
    "\n"
    "Dear <title> <last>,\n"
    "From now on your order <IDCode> is on its way.\n";

const std::string LIST =
    "IDCode = A1\ntitle = Herr\nfirst = Jürgen\nlast = Müller\nemail = j@example.de\n"
    "item = Bücher für die Schule\ninvoice = invoices/A1 Rechnung-ü.pdf\nmanager =\n==\n"
    "IDCode = A2\ntitle = Ms\nfirst = Ann\nlast = Lee\nemail = ann@example.com\nmanager = Boss <boss@example.com>\n"
    "item = books\ninvoice =\n==\n"
    "IDCode = A3\ntitle = Mr\nfirst = No\nlast = Mail\nemail =\nmanager =\nitem = x\n==\n"
    "IDCode = A4\ntitle = Dr\nfirst = Ed\nlast = Kay\nemail = ed@exämple.com\nitem = y\n==\n"
    "IDCode = A5\ntitle = Dr\nfirst = Bo\nlast = Ray\nemail = bo@example.com\nitem = z\ninvoice = invoices/gone.pdf\n==\n";

constexpr char PDF_TEXT[] = "%PDF-1.4\n\x00\x01\xff\xfe binary\n";
const std::string PDF_BYTES(PDF_TEXT, sizeof PDF_TEXT - 1);

std::map<std::string, std::string> mail_files() {
    return {{"letter.txt", LETTER},
            {"people.dat", LIST},
            {"mail.conf", SETTINGS},
            {"invoices/A1 Rechnung-ü.pdf", PDF_BYTES},
            {"eml/.keep", ""}};
}

bool have_python() { return ::access(PYTHON.c_str(), X_OK) == 0; }

e2e::run_result mail_run(const std::string& script, std::map<std::string, std::string> files = mail_files()) {
    e2e::run_request request = shell_request(script, "", std::move(files));
    request.env.push_back(EPOCH);
    return e2e::run(request);
}

// The dry run: an mbox on standard output with each message's Bcc: line, the .eml files without it (as sent
// over SMTP), named by the letter's place; each message reads back as written: names and the subject in UTF-8,
// the optional Cc: line gone when empty, the attachment's bytes and its UTF-8 name, the body's "From " line.
// The persons whose letter cannot be sent are named, the run goes on, and the status is 3.
TEST(MailE2E, DryRunMboxAndEmlFilesReadBackAsWritten) {
    if (!have_python()) GTEST_SKIP() << PYTHON << " is not installed";
    const std::string script = "\"$0\" --mail=mail.conf --eml=eml -d people.dat letter.txt >out.mbox 2>err; "
                               "echo $? >status; \"$0\" --mail=mail.conf -d people.dat letter.txt >again.mbox "
                               "2>/dev/null; " + PYTHON + " " + READER + " mbox out.mbox >shown && " + PYTHON + " " +
                               READER + " split out.mbox split- && " + PYTHON + " " + READER +
                               " eml eml/0001.eml eml/0002.eml >shown-eml";
    const e2e::run_result r = mail_run(script);
    ASSERT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(r.file("status"), "3\n");
    EXPECT_EQ(r.file("err"),
              "brimox: A3: not sent: no address: To: 'Mr No Mail <<email>>' is not an address\n"
              "brimox: A4: not sent: no address: To: the address 'ed@exämple.com' is not plain ASCII (not sent)\n"
              "brimox: A5: not sent: cannot read the file to attach 'invoices/gone.pdf': No such file or directory\n"
              "brimox: 2 messages composed, 3 refused (a dry run: nothing was sent)\n");
    // Same bytes every time, Message-ID included.
    EXPECT_EQ(r.file("again.mbox"), r.file("out.mbox"));
    EXPECT_FALSE(r.has("eml/0003.eml"));
    EXPECT_FALSE(r.has("eml/0005.eml"));

    const std::string shown = r.file("shown");
    const std::string pdf_hex = "255044462d312e340a0001fffe2062696e6172790a";
    auto id_at = [&](size_t at) { return shown.substr(at + 12, shown.find('\n', at) - at - 12); };
    const std::string first_id = id_at(shown.find("Message-ID: "));
    EXPECT_EQ(shown,
              "--\nFrom: Orders <orders@example.org>\nTo: Herr Jürgen Müller <j@example.de>\n"
              "Bcc: archive@example.org\nSubject: Your order of Bücher für die Schule\nMessage-ID: " +
                  first_id +
                  "\ntext: text/plain utf-8 quoted-printable\n"
                  "Dear Herr Müller,\nFrom now on your order A1 is on its way.\n\n"
                  "attachment: application/pdf A1 Rechnung-ü.pdf " + pdf_hex + "\n"
                  "--\nFrom: Orders <orders@example.org>\nTo: Ms Ann Lee <ann@example.com>\n"
                  "Cc: Boss <boss@example.com>\nBcc: archive@example.org\nSubject: Your order of books\nMessage-ID: " +
                  id_at(shown.rfind("Message-ID: ")) +
                  "\ntext: text/plain us-ascii 7bit\nDear Ms Lee,\nFrom now on your order A2 is on its way.\n\n");
    EXPECT_TRUE(first_id.starts_with("<") && first_id.ends_with("@example.org>")) << first_id;

    // The files hold the dry run's messages without their Bcc: line, and read back the same.
    for (const char* n : {"1", "2"}) {
        std::string expected = r.file(std::string("split-") + n);
        const size_t bcc = expected.find("\r\nBcc: ");
        ASSERT_NE(bcc, std::string::npos);
        expected.erase(bcc + 2, expected.find("\r\n", bcc + 2) + 2 - (bcc + 2));
        EXPECT_EQ(r.file(std::string("eml/000") + n + ".eml"), expected) << n;
    }
    std::string without_bcc = shown;
    for (size_t at; (at = without_bcc.find("Bcc: archive@example.org\n")) != std::string::npos;)
        without_bcc.erase(at, 25);
    EXPECT_EQ(r.file("shown-eml"), without_bcc);

    // CRLF line ends throughout, the date given, no header line beyond 78 characters.
    const std::string eml = r.file("eml/0001.eml");
    EXPECT_NE(eml.find("\r\nDate: Fri, 15 Jan 2027 08:00:00 +0000\r\n"), std::string::npos) << eml;
    EXPECT_NE(eml.find("\r\nMIME-Version: 1.0\r\nContent-Type: multipart/mixed; boundary="), std::string::npos);
    for (size_t at = 0, end; (end = eml.find('\n', at)) != std::string::npos; at = end + 1) {
        EXPECT_EQ(eml[end - 1], '\r') << at;
        if (end - at > 1 && at < eml.find("\r\n\r\n")) {
            EXPECT_LE(end - at - 1, 78u) << eml.substr(at, end - at);
        }
    }
    // The mbox quotes the body's "From " line.
    EXPECT_NE(r.file("out.mbox").find("\n>From now on your order A1"), std::string::npos);
}

// The body: 7bit when ASCII with short lines, quoted-printable otherwise (declared UTF-8 when it is); header
// text of many non-ASCII words folds into RFC 2047 words, none of which splits a character; each reads back.
TEST(MailE2E, BodiesAndHeadersEncodeAsTheirTextNeeds) {
    if (!have_python()) GTEST_SKIP() << PYTHON << " is not installed";
    // A letter line holds at most 1024 bytes: one of 1010 passes the 998 that 7bit allows.
    const std::string long_value(505, 'x');
    const std::string long_line = long_value + long_value;
    std::string many_e;  // soft line breaks among two-byte characters
    for (int i = 0; i < 300; ++i) many_e += i % 7 ? "é" : "é ";
    const std::string subject = "Grüße aus Köln: 日本語のテキストと絵文字 🎉🎉🎉 und noch ein sehr langer Betreff, "
                                "der über mehrere Zeilen gefaltet werden muss — ✓";
    const struct {
        std::string body;
        std::string shown;
    } cases[] = {
        {"Plain text.\n", "text: text/plain us-ascii 7bit\nPlain text.\n"},
        {"<long><long>\nend\n", "text: text/plain us-ascii quoted-printable\n" + long_line + "\nend\n"},
        {std::string(998, 'y') + "\n", "text: text/plain us-ascii 7bit\n" + std::string(998, 'y') + "\n"},
        {std::string(999, 'y') + "\n", "text: text/plain us-ascii quoted-printable\n" + std::string(999, 'y') + "\n"},
        {many_e + "\n", "text: text/plain utf-8 quoted-printable\n" + many_e + "\n"},
        {"Tschüß, 日本 and = signs, trailing blank \n", "text: text/plain utf-8 quoted-printable\n"
                                                         "Tschüß, 日本 and = signs, trailing blank \n"},
    };
    for (const auto& c : cases) {
        const std::string letter = "From: Ünï Cödé <u@example.org>\nTo: \"Lee, Ann\" <ann@example.com>\nSubject: " +
                                   subject + "\n\n" + c.body;
        std::map<std::string, std::string> files = {
            {"letter.txt", letter}, {"people.dat", "IDCode = 1\nlong = " + long_value + "\n==\n"}, {"mail.conf", SETTINGS},
            {"eml/.keep", ""}};
        const e2e::run_result r = mail_run("\"$0\" -q --mail=mail.conf --eml=eml -d people.dat letter.txt >/dev/null "
                                           "&& " + PYTHON + " " + READER + " eml eml/0001.eml",
                                           files);
        ASSERT_EQ(r.status, 0) << r.err;
        const std::string& eml = r.file("eml/0001.eml");
        EXPECT_EQ(r.out.substr(0, r.out.find("Message-ID")),
                  "--\nFrom: Ünï Cödé <u@example.org>\nTo: \"Lee, Ann\" <ann@example.com>\nSubject: " + subject + "\n");
        EXPECT_EQ(r.out.substr(r.out.find("\ntext: ") + 1), c.shown + "\n") << eml;
        const std::string head = eml.substr(0, eml.find("\r\n\r\n") + 2);
        for (size_t at = 0, end; (end = head.find("\r\n", at)) != std::string::npos; at = end + 2)
            EXPECT_LE(end - at, 78u) << head.substr(at, end - at);
        const bool qp = eml.find("quoted-printable") != std::string::npos;
        for (size_t at = 0, end; (end = eml.find("\r\n", at)) != std::string::npos; at = end + 2)
            EXPECT_LE(end - at, qp ? 76u : 998u) << eml.substr(at, end - at);
    }
}

// Each encoded word of a folded header decodes to whole characters on its own.
TEST(MailE2E, EncodedWordsSplitNoCharacter) {
    if (!have_python()) GTEST_SKIP() << PYTHON << " is not installed";
    std::string subject;
    for (int i = 0; i < 40; ++i) subject += "ü🎉日";
    const std::string letter = "From: a@example.org\nTo: b@example.org\nSubject: " + subject + "\n\nHi.\n";
    const std::string check =
        "import base64,re,sys\n"
        "head=open('eml/0001.eml','rb').read().split(b'\\r\\n\\r\\n')[0]\n"
        "words=re.findall(rb'=\\?UTF-8\\?B\\?([^?]*)\\?=',head)\n"
        "text=''.join(base64.b64decode(w).decode('utf-8') for w in words)\n"
        "print(len(words)>3, text==sys.argv[1])\n";
    const e2e::run_result r =
        mail_run("\"$0\" -q --mail=mail.conf --eml=eml -d people.dat letter.txt >/dev/null && " + PYTHON +
                     " -c \"" + "exec(open('check.py').read())\" '" + subject + "'",
                 {{"letter.txt", letter}, {"people.dat", "IDCode = 1\n==\n"}, {"mail.conf", SETTINGS},
                  {"eml/.keep", ""}, {"check.py", check}});
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(r.out, "True True\n") << r.err;
}

// A letter that cannot be a message names the person (by the key value as resolved) and the reason; the others
// are made, the status is 3.
TEST(MailE2E, LettersThatAreNoMessagesAreRefusedByName) {
    const struct {
        std::string letter;
        std::string reason;
    } cases[] = {
        {"Dear you,\nhello.\n", "the letter does not begin with header lines (From:, To:, Subject:)"},
        {"From: a@example.org\nTo: <empty?>\n\nHi.\n", "no address: To: is empty"},
        {"From: a@example.org\nTo: b@example.org\nthis is no header\n\nHi.\n",
         "'this is no header' is not a header line (an empty line ends them)"},
        {"To: b@example.org\n\nHi.\n", "no sender (From: is empty)"},
        {"From: a@example.org\nTo: b@example.org, not an address\n\nHi.\n",
         "no address: To: 'not an address' is not an address"},
        {"From: a@example.org\nTo: b@example.org\nSubject: \xff\n\nHi.\n", "Subject: the text is not UTF-8"},
        {"From: a@example.org\nTo: b@example.org\n\n\xe9t\xe9\n", "the letter is not UTF-8 text"},
    };
    for (const auto& c : cases) {
        // Text that is not UTF-8 is taken as bytes (--bytes), so that the message, not the template, refuses it.
        const e2e::run_result r = mail_run(
            "exec \"$0\" --bytes --mail=mail.conf -d people.dat letter.txt",
            {{"letter.txt", c.letter}, {"people.dat", "IDCode = k<n>\nn = 1\nempty =\n==\n"}, {"mail.conf", SETTINGS}});
        EXPECT_EQ(r.status, 3) << c.letter;
        EXPECT_EQ(r.out, "") << c.letter;
        EXPECT_EQ(r.err, "brimox: k1: not sent: " + c.reason +
                             "\nbrimox: 0 messages composed, 1 refused (a dry run: nothing was sent)\n");
    }
}

// The settings file: every fault names the file and the line, or the file; status 1 and nothing written.
TEST(MailE2E, SettingsFaultsAreNamed) {
    const struct {
        std::string settings;
        std::string error;
        unsigned password_mode = 0600;
    } cases[] = {
        {"server = mail.example.org\ncolour = blue\n", "mail.conf:2: unknown setting 'colour'"},
        {"server = mail.example.org\nport = 99999\n", "mail.conf:2: port is a number from 1 to 65535, not '99999'"},
        {"# mine\nserver = mail.example.org\npassword = hunter2\n",
         "mail.conf:3: a password is not kept in the settings file: give password-file or password-env"},
        {"server mail.example.org\n", "mail.conf:1: not a 'name = value' line"},
        {"server = mail.example.org\nsecurity = maybe\n", "mail.conf:2: security is starttls, tls or none, not 'maybe'"},
        {"server = mail.example.org\npause = 50\n", "mail.conf:2: pause is MESSAGES:SECONDS (e.g. 50:300), not '50'"},
        {"server = mail.example.org\nrate = fast\n", "mail.conf:2: rate is a number of messages a minute, not 'fast'"},
        {"server = mail.example.org\nmethod = pigeon\n", "mail.conf:2: method is smtp or sendmail, not 'pigeon'"},
        {"server = mail.example.org\npassword-env = 1X\n",
         "mail.conf:2: password-env names an environment variable, not '1X'"},
        {"port = 25\n", "mail.conf: no server given (server = NAME)"},
        {"server = mail.example.org\nsecurity = none\n",
         "mail.conf: security = none sends the password and the letters in the clear: it is allowed only for a "
         "loopback server (localhost, 127.0.0.1, ::1)"},
        {"server = mail.example.org\npassword-file = secret\n",
         "mail.conf: the password file 'secret' may be read by others than its owner (chmod 600 it)", 0640},
        {"server = mail.example.org\npassword-file = nothing-here\n",
         "mail.conf: the password file 'nothing-here' is not a regular file"},
        {"server = mail.example.org\npassword-file = secret\npassword-env = PW\n",
         "mail.conf: give password-file or password-env, not both"},
    };
    for (const auto& c : cases) {
        char mode[8];
        std::snprintf(mode, sizeof mode, "%o", c.password_mode);
        const e2e::run_result r =
            mail_run("chmod " + std::string(mode) + " secret && exec \"$0\" --mail=mail.conf -d people.dat letter.txt",
                     {{"letter.txt", LETTER}, {"people.dat", LIST}, {"mail.conf", c.settings}, {"secret", "pw\n"}});
        EXPECT_EQ(r.status, 1) << c.settings;
        EXPECT_EQ(r.out, "") << c.settings;
        EXPECT_EQ(r.err, "brimox: " + c.error + "\n") << c.settings;
    }
    // Sound files: a password file only its owner reads, the sendmail route without a server.
    for (const std::string settings :
         {"server = mail.example.org\nuser = me\npassword-file = secret\nport = 2525\nrate = 30\npause = 50:300\n",
          "method = sendmail\nsendmail = /usr/bin/msmtp -t\n", "server = localhost\nsecurity = none\nretries = 0\n"}) {
        const e2e::run_result r =
            mail_run("chmod 600 secret && exec \"$0\" -q --mail=mail.conf -d people.dat -t A2 letter.txt",
                     {{"letter.txt", LETTER}, {"people.dat", LIST}, {"mail.conf", settings}, {"secret", "pw\n"}});
        EXPECT_EQ(r.status, 0) << settings << r.err;
        EXPECT_EQ(r.err, "") << settings;
        EXPECT_TRUE(r.out.starts_with("From orders@example.org ")) << settings;
        EXPECT_EQ(r.out.find("secret"), std::string::npos);
    }
    const e2e::run_result missing = mail_run("exec \"$0\" --mail=none.conf -d people.dat letter.txt");
    EXPECT_EQ(missing.status, 1);
    EXPECT_EQ(missing.err, "brimox: cannot read the mail settings 'none.conf': No such file or directory\n");
}

// The options that go with --mail, and those that do not.
TEST(MailE2E, MailOptionsAreChecked) {
    const struct {
        std::string words;
        std::string error;
    } cases[] = {
        {"--eml=eml -d people.dat letter.txt", "--eml writes messages: it needs --mail"},
        {"--mail=mail.conf --print -d people.dat letter.txt",
         "--mail makes messages: --print, --dos-text and --form-feed are for letters"},
        {"--mail=mail.conf --dos-text -d people.dat letter.txt",
         "--mail makes messages: --print, --dos-text and --form-feed are for letters"},
        {"--mail= -d people.dat letter.txt", "--mail needs the name of a settings file"},
        {"--mail=mail.conf --eml= -d people.dat letter.txt", "--eml needs the name of a folder"},
    };
    for (const auto& c : cases) {
        const e2e::run_result r = mail_run("exec \"$0\" " + c.words);
        EXPECT_EQ(r.status, 1) << c.words;
        EXPECT_EQ(r.out, "") << c.words;
        EXPECT_EQ(r.err, "brimox: " + c.error + "\nTry 'brimox --help' for more information.\n") << c.words;
    }
    // A folder for the files that cannot be written to stops the run with the file's name.
    const e2e::run_result r = mail_run("exec \"$0\" --mail=mail.conf --eml=nowhere -d people.dat -t A2 letter.txt");
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.err, "brimox: cannot write 'nowhere/0001.eml': No such file or directory\n");
}

}  // namespace

namespace {

// Header lines that the template gives are kept, and not added again; its own Content-Type keeps the body as
// written; the envelope sender (the mbox's "From " line) is the Sender: when there is one. In the mbox, ">From " lines get one more ">" too, so that a reader gives back every line as it was.
TEST(MailE2E, TheTemplatesOwnHeadersAreKept) {
    const std::string letter = "From: a@example.org\nSender: list@example.org\nTo: b@example.org\n"
                               "Date: Mon, 1 Feb 2027 10:00:00 +0100\n"
                               "Message-ID: <own-<IDCode>@example.org>\nMIME-Version: 1.0\n"
                               "Content-Type: text/html; charset=us-ascii\n\n<p>Hi.</p>\n>From here\nFrom there\n";
    const e2e::run_result r = mail_run(
        "exec \"$0\" -q --mail=mail.conf -d people.dat letter.txt",
        {{"letter.txt", letter}, {"people.dat", "IDCode = k1\n==\n"}, {"mail.conf", SETTINGS}});
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(r.out, "From list@example.org Fri Jan 15 08:00:00 2027\n"
                     "From: a@example.org\nSender: list@example.org\nTo: b@example.org\n"
                     "Date: Mon, 1 Feb 2027 10:00:00 +0100\n"
                     "Message-ID: <own-k1@example.org>\nMIME-Version: 1.0\n"
                     "Content-Type: text/html; charset=us-ascii\n\n<p>Hi.</p>\n>>From here\n>From there\n\n");
}

}  // namespace

namespace {

// The .eml files hold what the route delivers: the sendmail program reads the Bcc: line (and takes it out
// itself), an SMTP server never sees it.
TEST(MailE2E, EmlFilesHoldBccOnlyForTheSendmailRoute) {
    for (const bool sendmail : {false, true}) {
        std::map<std::string, std::string> files = mail_files();
        files["mail.conf"] = sendmail ? "method = sendmail\n" : SETTINGS;
        const e2e::run_result r = mail_run("exec \"$0\" -q --mail=mail.conf --eml=eml -d people.dat -t A2 letter.txt",
                                           files);
        EXPECT_EQ(r.status, 0) << r.err;
        const std::string eml = r.file("eml/0001.eml");
        EXPECT_EQ(eml.find("\r\nBcc: archive@example.org\r\n") != std::string::npos, sendmail) << eml;
        EXPECT_NE(r.out.find("\nBcc: archive@example.org\n"), std::string::npos);
    }
}

}  // namespace
