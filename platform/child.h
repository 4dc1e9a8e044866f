// Work done in a child process that can change nothing of the program's own, and the answer it sends back.
#pragma once

#include <string>

// Runs work in a child process whose standard input, output and error are the null device and whose text
// streams are dropped, so that nothing it does reaches a file of the program's; what it writes to the descriptor
// it is given is appended to *answer, also when it ends early (a fatal report, say). True when the child ended
// with status 0.
bool answer_from_child(void (*work)(int answer_fd), std::string* answer);
