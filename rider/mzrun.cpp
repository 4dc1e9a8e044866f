// mzrun FILE [ARG...]: starts a launcher (or any program) the way the program and its launchers start programs.
#include "platform/run.h"

#include <cerrno>
#include <cstdio>
#include <cstring>

extern char** environ;

int main(int argc, char** argv) {
    if (argc < 2) {
        std::fputs("usage: mzrun FILE [ARG...]\n", stderr);
        return 1;
    }
    int err = start_program(argv[1], argv + 1, environ);
    std::fprintf(stderr, "mzrun: cannot run %s: %s\n", argv[1], std::strerror(err));
    return err == ENOENT ? 127 : 126;
}
