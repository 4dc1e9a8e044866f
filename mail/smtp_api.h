// The interface between the program and its SMTP module (brimox-mail.so), loaded only by runs that send by SMTP.
#pragma once

#include "mail/transport.h"

#include <cstddef>

// Where and how to reach the server. The strings are the caller's and need live only during the call.
struct smtp_config {
    const char* url;          // smtp://host:port (STARTTLS or none) or smtps://host:port (TLS from the start)
    bool require_starttls;    // STARTTLS before anything else, or no session
    const char* user;         // "" for no login
    const char* password;     // handed to the library alone, never kept in the module
    const char* cafile;       // "" for the system's certificates
    long connect_seconds;     // the longest wait for the connection and the TLS handshake
    long reply_seconds;       // the longest wait for any one reply of the server
};

// The outcome of a call: the reply classified, its code and its text, one line without the code.
struct smtp_outcome {
    mail_result result;
    int code;
    char text[512];
};

struct smtp_session;

// The module's entry points, in C linkage: the program and the module share nothing but this table.
struct mail_module_api {
    unsigned version;  // MAIL_MODULE_VERSION
    // Connects, starts TLS, logs in and has the server answer one NOOP, so that each failure of those is known
    // before a message is sent. Null, with the outcome, when the session could not be had.
    smtp_session* (*open)(const smtp_config* config, smtp_outcome* outcome);
    // Hands over one message (the bytes sent, CRLF line ends) for the envelope given: every recipient or none.
    void (*send)(smtp_session* s, const char* sender, const char* const* recipients, size_t recipient_count,
                 const char* message, size_t size, smtp_outcome* outcome);
    // Ends the session (QUIT when the connection still stands) and frees it.
    void (*close)(smtp_session* s);
};

inline constexpr unsigned MAIL_MODULE_VERSION = 1;
inline constexpr const char* MAIL_MODULE_SYMBOL = "brimox_mail_module";
inline constexpr const char* MAIL_MODULE_FILE = "brimox-mail.so";

extern "C" const mail_module_api* brimox_mail_module();
