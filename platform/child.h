// Work done in a child process that can change nothing of the program's own, and the answer it sends back.
#pragma once

#include <string>

// Runs work in a child process whose standard input, output and error are the null device and whose text
// streams are dropped, so that nothing it does reaches a file of the program's; what it writes to the descriptor
// it is given is appended to *answer, also when it ends early (a fatal report, say). True when the child ended
// with status 0.
bool answer_from_child(void (*work)(int answer_fd), std::string* answer);

#include <string_view>
#include <vector>

// What a program run by run_with_input did.
struct program_outcome {
    int start_error = 0;  // the error number when the program could not be started (nothing else then holds)
    int status = -1;      // its exit status, or -1 when a signal ended it
    int signal = 0;       // the signal that ended it
    bool timed_out = false;  // it had not ended within its time and was killed (signal then says SIGKILL)
    std::string output;   // what it wrote to its standard output and error, together (the first 64 KiB)
};

// Runs the program file with args (args[0] its name) as a child process, input on its standard input, its
// standard output and error captured, and waits for it, at most seconds: then it is killed. The child ignores
// the keyboard's interrupt and quit signals, so that a run interrupted from the keyboard lets it finish what it
// was given.
void run_with_input(const std::string& file, const std::vector<std::string>& args, std::string_view input,
                    int seconds, program_outcome* out);

// The program file that name starts: a name that holds a slash as it is, else the first executable file of
// that name in a directory of PATH; "" with the error number in *error when there is none.
std::string find_executable(const std::string& name, int* error);
