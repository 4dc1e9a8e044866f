// The delivery journal: an append-only text file, each record on the disk before the step it records, read back
// at a run's start so that no letter is sent twice and none is lost.
#pragma once

#include <cstdio>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

// A step of one letter's delivery, as the journal records it.
enum class journal_step { ABOUT_TO_SEND, DELIVERED, REFUSED, TRY_LATER };

// What the journal knows of a letter (by its key value and recipients) from the runs before this one.
enum class letter_state {
    NEW,        // never recorded, or only tried later: to be sent
    DELIVERED,  // the server took it: never sent again
    REFUSED,    // the server refused it: not sent again
    IN_DOUBT,   // about to be sent, and no outcome: it may have arrived
};

// One record as it stands in the journal.
struct journal_record {
    std::string time;  // UTC, e.g. 2027-01-01T12:00:00Z
    journal_step step = journal_step::ABOUT_TO_SEND;
    std::string key;
    std::vector<std::string> recipients;  // sorted
    std::string digest;                   // the message's content digest
    std::string reply;                    // the server's reply or the reason ("delivered", "refused", "try later")
};

// The digests that a run starts from; a later run compares its own with the last ones recorded.
struct journal_run {
    std::string time;
    std::string letter, list, settings;
};

// The record as one journal line (its line end included). Key values, addresses and replies may hold any byte
// but NUL: blanks, control bytes, backslashes and bytes that are not UTF-8 are written as \xHH (in the reply,
// which ends the line, blanks stay).
std::string journal_line(const journal_record& record);
std::string journal_run_line(const journal_run& run);
// Reads one line (without its line end) back; false when it is no record (a torn or foreign line).
bool read_journal_line(std::string_view line, journal_record* record);
bool read_journal_run_line(std::string_view line, journal_run* run);

// A journal open for a run: read back and locked against other runs until it is closed.
class mail_journal {
public:
    mail_journal() = default;
    ~mail_journal();
    mail_journal(const mail_journal&) = delete;
    mail_journal& operator=(const mail_journal&) = delete;

    // Opens (or makes) the journal, takes its lock and reads it back. False with the reason in *error (naming
    // the file; another run holding the lock is one).
    bool open(const std::string& name, std::string* error);
    // The last run recorded before this one; false when there is none.
    bool last_run(journal_run* run) const;
    // Records the start of this run.
    bool begin_run(const journal_run& run, std::string* error);
    // What the runs before this one (and this one's records so far) say of the letter.
    letter_state state(std::string_view key, const std::vector<std::string>& recipients,
                       std::string* reply = nullptr) const;
    // Appends the record and puts it on the disk before returning; false with the reason in *error.
    bool record(journal_step step, std::string_view key, const std::vector<std::string>& recipients,
                std::string_view digest, std::string_view reply, std::string* error);
    const std::string& name() const { return name_; }

private:
    struct known {
        letter_state state = letter_state::NEW;
        std::string reply;  // the refusal's reply
    };
    void take(const journal_record& r);
    bool append(const std::string& line, std::string* error);

    std::string name_;
    std::FILE* file_ = nullptr;
    bool torn_ = false;  // the file ends in a line without its end: the next record starts on a line of its own
    bool have_run_ = false;
    journal_run last_run_;
    std::unordered_map<std::string, known> letters_;  // by a digest of key and recipients
};

// The digest of a file's bytes, read a piece at a time; "" when it cannot be read.
std::string file_digest(const std::string& name);
