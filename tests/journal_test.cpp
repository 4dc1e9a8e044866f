// The delivery journal: lines that read back whatever bytes a key or a reply holds, what a rerun makes of every
// sequence of records (in doubt, a torn last line, a delivery nothing undoes) and the lock between two runs.
#include "mail/journal.h"

#include "test_support.h"

#include <gtest/gtest.h>

#include <fstream>
#include <memory>
#include <string>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

using testing_support::file_contents;
using testing_support::temp_file;

namespace {

const std::vector<std::string> TWO = {"ann@example.com", "boss@example.com"};
const std::string DIGEST = "0123456789abcdef0123456789abcdef";

// Any byte but NUL in a key, an address or a reply comes back as written; the line stays one readable line.
TEST(JournalLine, EveryByteReadsBack) {
    std::string every;
    for (int b = 1; b < 256; ++b) every += static_cast<char>(b);
    const std::vector<journal_record> cases = {
        {"2027-01-01T00:00:00Z", journal_step::ABOUT_TO_SEND, "A1", TWO, DIGEST, ""},
        {"2027-01-01T00:00:00Z", journal_step::DELIVERED, "Jürgen Müller", {"j@example.de"}, DIGEST,
         "250 2.0.0 Ok: queued as 4F2A"},
        {"t", journal_step::REFUSED, every, {"a,b@x", "c d@y"}, DIGEST, every},
        {"t", journal_step::TRY_LATER, "key=x to= reply=y", {}, DIGEST, "451 4.3.0 try\r\nagain later"},
        {"t", journal_step::REFUSED, "\\x41", {"x@y"}, DIGEST, "\\"},
    };
    for (const journal_record& r : cases) {
        const std::string line = journal_line(r);
        ASSERT_EQ(line.back(), '\n');
        const std::string_view body(line.data(), line.size() - 1);
        EXPECT_EQ(body.find('\n'), std::string_view::npos);
        EXPECT_EQ(body.find('\r'), std::string_view::npos);
        journal_record back;
        ASSERT_TRUE(read_journal_line(body, &back)) << line;
        EXPECT_EQ(back.time, r.time);
        EXPECT_EQ(back.step, r.step);
        EXPECT_EQ(back.key, r.key);
        EXPECT_EQ(back.recipients, r.recipients);
        EXPECT_EQ(back.digest, r.digest);
        EXPECT_EQ(back.reply, r.reply);
    }
    EXPECT_EQ(journal_line(cases[1]),
              "2027-01-01T00:00:00Z delivered key=Jürgen\\x20Müller to=j@example.de digest=" + DIGEST +
                  " reply=250 2.0.0 Ok: queued as 4F2A\n");
    EXPECT_EQ(journal_line(cases[0]), "2027-01-01T00:00:00Z about-to-send key=A1 to=ann@example.com,boss@example.com "
                                      "digest=" + DIGEST + "\n");
}

TEST(JournalLine, ForeignAndTornLinesAreNoRecords) {
    const std::string good = journal_line({"t", journal_step::DELIVERED, "A1", TWO, DIGEST, "250 ok"});
    journal_record r;
    for (size_t cut = 0; cut + 1 < good.size(); ++cut) {
        // Every cut before the digest is whole is refused (a cut within the reply is a shorter reply).
        const bool reads = read_journal_line(std::string_view(good).substr(0, cut), &r);
        if (cut < good.find(" reply=")) {
            EXPECT_FALSE(reads) << cut;
        }
    }
    const std::string d = " digest=" + DIGEST;
    for (const std::string& line : std::vector<std::string>{"", "hello", "t sent key=A to=x" + d, "t delivered key=A to=x digest=zz",
                                    "t delivered key=\\x4 to=x" + d, "t delivered key=A to=x," + d,
                                    "t delivered key=A to=,x" + d, "t delivered key=A" + d + " to=x",
                                    "t delivered key=A to=x" + d + " 250 ok"})
        EXPECT_FALSE(read_journal_line(line, &r)) << line;
    journal_run run;
    EXPECT_TRUE(read_journal_run_line("t run letter=aa list=bb settings=cc", &run));
    EXPECT_EQ(run.list, "bb");
    EXPECT_FALSE(read_journal_line("t run letter=aa list=bb settings=cc", &r));
}

class Journal : public ::testing::Test {
protected:
    temp_file file_{"", "letters.journal"};
    std::string name() const { return file_.path(); }
    void write(const std::string& text) { std::ofstream(name(), std::ios::binary | std::ios::trunc) << text; }
    std::string line(journal_step step, const std::string& key, const std::vector<std::string>& to = TWO,
                     const std::string& reply = "") {
        return journal_line({"2027-01-01T00:00:00Z", step, key, to, DIGEST, reply});
    }
};

// A letter's state is its last record's, known by key and recipients; a delivery stays whatever follows it.
TEST_F(Journal, StatesFromTheRecords) {
    write(line(journal_step::ABOUT_TO_SEND, "A1") + line(journal_step::DELIVERED, "A1", TWO, "250 ok") +
          line(journal_step::ABOUT_TO_SEND, "A1") +
          line(journal_step::ABOUT_TO_SEND, "A2") + line(journal_step::REFUSED, "A2", TWO, "550 no such user") +
          line(journal_step::ABOUT_TO_SEND, "A3") +
          line(journal_step::ABOUT_TO_SEND, "A4") + line(journal_step::TRY_LATER, "A4", TWO, "451 later") +
          "this line is not a record\n" +
          line(journal_step::ABOUT_TO_SEND, "A5", {"x@example.com"}));
    mail_journal j;
    std::string error, reply;
    ASSERT_TRUE(j.open(name(), &error)) << error;
    EXPECT_EQ(j.state("A1", TWO), letter_state::DELIVERED);
    EXPECT_EQ(j.state("A2", TWO, &reply), letter_state::REFUSED);
    EXPECT_EQ(reply, "550 no such user");
    EXPECT_EQ(j.state("A3", TWO), letter_state::IN_DOUBT);
    EXPECT_EQ(j.state("A4", TWO), letter_state::NEW);
    EXPECT_EQ(j.state("A5", {"x@example.com"}), letter_state::IN_DOUBT);
    // Other recipients make another letter; so does another key.
    EXPECT_EQ(j.state("A1", {"ann@example.com"}), letter_state::NEW);
    EXPECT_EQ(j.state("a1", TWO), letter_state::NEW);
    journal_run run;
    EXPECT_FALSE(j.last_run(&run));
}

// A half-written last line records nothing, and the next record starts on a line of its own; every record is
// in the file when record() returns, and a second journal reads it back.
TEST_F(Journal, TornLastLineAndAppending) {
    const std::string delivered = line(journal_step::DELIVERED, "A1", TWO, "250 ok");
    write(line(journal_step::ABOUT_TO_SEND, "A1") + delivered.substr(0, delivered.size() / 2));
    std::string error;
    {
        mail_journal j;
        ASSERT_TRUE(j.open(name(), &error)) << error;
        EXPECT_EQ(j.state("A1", TWO), letter_state::IN_DOUBT);
        ASSERT_TRUE(j.begin_run({"2027-01-02T00:00:00Z", "aa", "bb", "cc"}, &error)) << error;
        ASSERT_TRUE(j.record(journal_step::ABOUT_TO_SEND, "A2", TWO, DIGEST, "", &error)) << error;
        EXPECT_EQ(j.state("A2", TWO), letter_state::IN_DOUBT);
        ASSERT_TRUE(j.record(journal_step::DELIVERED, "A2", TWO, DIGEST, "250 queued", &error)) << error;
        const std::string text = file_contents(name());
        EXPECT_NE(text.find(delivered.substr(0, delivered.size() / 2) + "\n2027-01-02T00:00:00Z run letter=aa "
                                                                          "list=bb settings=cc\n"),
                  std::string::npos)
            << text;
        EXPECT_EQ(text.back(), '\n');
    }
    mail_journal again;
    ASSERT_TRUE(again.open(name(), &error)) << error;
    EXPECT_EQ(again.state("A1", TWO), letter_state::IN_DOUBT);
    EXPECT_EQ(again.state("A2", TWO), letter_state::DELIVERED);
    journal_run run;
    ASSERT_TRUE(again.last_run(&run));
    EXPECT_EQ(run.letter, "aa");
    EXPECT_EQ(run.settings, "cc");
}

// While one run holds the journal, another (a process of its own) is told so; once it is closed, it may.
TEST_F(Journal, ARunHoldsTheLock) {
    std::string error;
    auto j = std::make_unique<mail_journal>();
    ASSERT_TRUE(j->open(name(), &error)) << error;
    const auto other_run = [&] {
        const pid_t pid = ::fork();
        if (pid == 0) {
            mail_journal other;
            std::string e;
            const bool opened = other.open(name(), &e);
            ::_exit(opened ? 0 : e.find("is in use by another run (it is locked)") != std::string::npos ? 3 : 4);
        }
        int status = 0;
        ::waitpid(pid, &status, 0);
        return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    };
    EXPECT_EQ(other_run(), 3);
    j.reset();
    EXPECT_EQ(other_run(), 0);
}

// A journal made by a run is its owner's alone: it names every recipient. A symbolic link is not followed.
TEST_F(Journal, ANewJournalIsItsOwnersAlone) {
    const std::string made = name() + ".new";
    std::string error;
    {
        mail_journal j;
        ASSERT_TRUE(j.open(made, &error)) << error;
    }
    struct stat st {};
    ASSERT_EQ(::stat(made.c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0600u);
    const std::string link = name() + ".link";
    ASSERT_EQ(::symlink(made.c_str(), link.c_str()), 0);
    mail_journal through_link;
    EXPECT_FALSE(through_link.open(link, &error));
    EXPECT_EQ(error.rfind("cannot open the journal '" + link + "': ", 0), 0u) << error;
    std::remove(link.c_str());
    std::remove(made.c_str());
}

TEST(JournalFile, DigestOfAFileInPieces) {
    const std::string big(200000, 'x');
    temp_file a(big, "a"), b(big + "y", "b");
    EXPECT_EQ(file_digest(a.path()).size(), 32u);
    EXPECT_EQ(file_digest(a.path()), file_digest(a.path()));
    EXPECT_NE(file_digest(a.path()), file_digest(b.path()));
    EXPECT_EQ(file_digest(a.path() + ".absent"), "");
}

}  // namespace
