// mzrun FILE [ARG...]: starts a launcher (or any program) the way the program and its launchers start programs.
#include "platform/run.h"

#include <cerrno>
#include <cstdio>
#include <cstring>

extern char** environ;

namespace {

constexpr const char* USAGE = "usage: mzrun FILE [ARG...]\n";
constexpr const char* HELP =
    "Starts FILE, a launcher written by brimox /create (or any other program), with the ARGs.\n"
    "FILE is looked for in the current directory, then along PATH, unless it names a directory;\n"
    "a name without an extension is tried as written, then with .COM, .EXE, .com and .exe.\n"
    "Exit status: that of the program started; 127 when FILE is not found, 126 when it cannot be started.\n";

// "--help" or "--version" as the only argument: the answer on standard output, status 0 (1 when it cannot be
// written). Returns -1 for every other command line.
int answer_query(int argc, char** argv) {
    if (argc != 2) return -1;
    if (std::strcmp(argv[1], "--help") == 0) {
        std::fputs(USAGE, stdout);
        std::fputs(HELP, stdout);
    } else if (std::strcmp(argv[1], "--version") == 0) {
        std::fputs("mzrun " BRIMOX_VERSION "\n", stdout);
    } else {
        return -1;
    }
    if (std::fflush(stdout) == 0 && !std::ferror(stdout)) return 0;
    std::fprintf(stderr, "mzrun: cannot write to standard output: %s\n", std::strerror(errno));
    return 1;
}

}  // namespace

int main(int argc, char** argv) {
    if (argc < 2) {
        std::fputs(USAGE, stderr);
        return 1;
    }
    if (int status = answer_query(argc, argv); status >= 0) return status;
    int err = start_program(argv[1], argv + 1, environ, mz_files::run, true);
    std::fprintf(stderr, "mzrun: cannot run %s: %s\n", argv[1], std::strerror(err));
    return err == ENOENT ? 127 : 126;
}
