// A letter made into an Internet message: its header lines read and completed, MIME encoding, the envelope.
#pragma once

#include <cstdint>
#include <ctime>
#include <string>
#include <string_view>
#include <vector>

struct mail_message {
    std::string with_bcc;     // the whole message, CRLF line ends, as the sendmail route receives it
    std::string without_bcc;  // the same without its Bcc: line, as sent over SMTP
    std::string sender;       // the envelope sender (Sender:, else From:)
    std::vector<std::string> recipients;  // every address of To, Cc and Bcc, sorted, each once
    std::string message_id;   // with its angle brackets
};

// Makes the letter's text (lines ending in line feeds: header lines, an empty line, the body) into a message.
// key is the person's key value, now the time of composing. False with the reason in *error when the letter
// cannot be sent as it stands (no header lines, no address in To, an address that is not plain ASCII, a file
// to attach that cannot be read).
bool compose_message(std::string_view letter, std::string_view key, std::time_t now, mail_message* message,
                     std::string* error);

// A digest of bytes, as 32 hexadecimal digits (not for secrets: it names content).
std::string content_digest(std::string_view bytes);
