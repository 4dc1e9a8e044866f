// The mail settings file: name = value lines that say how messages are sent, read and checked.
#pragma once

#include <string>

enum class mail_method { SMTP, SENDMAIL };
enum class mail_security { STARTTLS, TLS, NONE };

struct mail_settings {
    mail_method method = mail_method::SMTP;
    std::string server;
    unsigned port = 0;  // 0: the default of the security (587, 465, 25)
    mail_security security = mail_security::STARTTLS;
    std::string user;
    std::string password_file;  // a file only its owner may read
    std::string password_env;   // the name of an environment variable
    std::string cafile;
    std::string sendmail = "/usr/sbin/sendmail -i -t";
    unsigned rate = 0;          // messages a minute; 0: no limit
    unsigned pause_every = 0;   // after this many messages...
    unsigned pause_seconds = 0; // ...wait this long
    unsigned retries = 3;
    std::string journal;        // default: the settings file's name with ".journal"
};

// Reads and checks the settings file. False with a message naming the file and the line in *error.
bool read_mail_settings(const std::string& name, mail_settings* settings, std::string* error);

// True when the server name is the local machine's loopback (localhost, 127.0.0.0/8, ::1).
bool is_loopback_server(const std::string& server);
