// How messages leave the program: one session with the mail server (or the sendmail program) for the whole run.
#pragma once

#include "mail/message.h"
#include "mail/settings.h"

#include <memory>
#include <string>

// What became of one step (opening the session, or sending one message).
enum class mail_result {
    DELIVERED,     // 2xx: the server took the message for every recipient
    REFUSED,       // 5xx, or a recipient refused: the letter went to nobody; the run goes on
    TRY_LATER,     // 4xx: retried with a growing wait, then left for a later run
    DROPPED,       // the connection was lost before the whole message went out, or the server said 421:
                   // reconnect, then retry
    IN_DOUBT,      // the connection was lost (or the server fell silent) after the whole message went out and
                   // before the server's reply: it may have arrived, so it is not sent again unasked; reconnect
    CANNOT_DELIVER // no connection, TLS failure, refused login, no sendmail program: the run stops
};

// The outcome with the server's reply (its code and text, one line) or the reason, for the journal and the user.
// It never holds a credential.
struct mail_reply {
    mail_result result = mail_result::CANNOT_DELIVER;
    int code = 0;      // the SMTP reply code, or the sendmail program's exit status; 0 when there is none
    std::string text;  // the server's reply text or the reason, one line
};

// A session of one run. open() connects and logs in before anything is sent (the sendmail route finds its
// program); send() hands over one message; close() ends the session politely. After DROPPED or CANNOT_DELIVER the
// caller calls open() again before the next send() (after IN_DOUBT too); after REFUSED or TRY_LATER the session goes on (where the
// server ended the connection with its refusal, the next send() makes a new one and logs in again).
class mail_transport {
public:
    virtual ~mail_transport() = default;
    virtual mail_reply open() = 0;
    virtual mail_reply send(const mail_message& message) = 0;
    virtual void close() = 0;
};

// The transport the settings ask for: SMTP through the mail module (loaded here, only by runs that send), or the
// sendmail command. password is the secret read from password-file or password-env (empty for none). Null with
// the reason in *error when the module cannot be loaded.
std::unique_ptr<mail_transport> make_mail_transport(const mail_settings& settings, const std::string& password,
                                                    std::string* error);

// The password the settings name: the first line of password-file (refused unless only its owner can read it) or
// the value of the environment variable password-env; empty when the settings name neither. False with the
// reason in *error.
bool read_mail_password(const mail_settings& settings, std::string* password, std::string* error);
