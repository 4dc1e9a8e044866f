// Runs the built program in a scratch directory and captures everything it does.
#pragma once

#include <map>
#include <string>
#include <vector>

namespace e2e {

struct run_request {
    std::vector<std::string> args;               // the words after the program's name
    std::vector<std::string> env;                // extra "NAME=value" entries (PATH and HOME are always given)
    std::string input;                           // standard input
    std::map<std::string, std::string> files;    // written into the scratch directory before the run
    std::string program;                         // default: the built brimox
    std::string argv0;                           // default: the program path
    bool clean_env = false;                      // when true, only env is passed (nothing added)
    bool close_stdout = false;                   // run with standard output closed
    std::string dir;                             // run in this directory instead of a fresh scratch one
};

struct run_result {
    int status = -1;                              // exit status, or 128 + signal
    std::string out;                              // standard output, bytes as written
    std::string err;                              // standard error
    std::string dir;                              // the scratch directory (kept until the result dies)
    std::map<std::string, std::string> files;    // every regular file in the directory after the run
    std::string file(const std::string& name) const;  // one of them, "" when absent
    bool has(const std::string& name) const;
};

// Runs the program and waits for it (killed after 60 seconds).
run_result run(const run_request& request);

// A fresh scratch directory, removed with everything in it when the object dies.
class scratch_dir {
public:
    scratch_dir();
    ~scratch_dir();
    scratch_dir(const scratch_dir&) = delete;
    scratch_dir& operator=(const scratch_dir&) = delete;
    const std::string& path() const { return path_; }
    void write(const std::string& name, const std::string& content, int mode = 0644) const;
    std::string read(const std::string& name) const;
private:
    std::string path_;
};

// Text with every "\n" turned into "\r\n" (what the program writes to its DOS text streams).
std::string dos(const std::string& text);

// The paths of the build.
std::string binary();
std::string build_dir();
std::string source_dir();

// Output of a run on a pseudo-terminal: the program's terminal output and its status.
struct pty_result {
    int status = -1;
    std::string screen;          // everything the program wrote to the terminal (stdout and stderr), as received
    bool settings_restored = false;  // the terminal's mode after the run equals the mode before it
};
// Runs the program with standard input, output and error on a new pseudo-terminal; keys are typed one by one,
// each after the screen has shown the text that precedes it in the list (wait_for, key) pairs.
struct pty_step {
    std::string wait_for;   // text to wait for on the screen before typing
    std::string keys;       // bytes typed
    int signal = 0;         // then sent to the program, once a key read waits (the terminal is out of line mode)
};
pty_result run_on_pty(const run_request& request, const std::vector<pty_step>& steps);

}  // namespace e2e
