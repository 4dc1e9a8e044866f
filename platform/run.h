// Starting a program in place of the running one: the program search, MZ load images and native programs.
#pragma once

#include <string>

// The file that a start of name would run, or "" when there is none (errno then tells why). A name that holds a
// directory is taken as written; otherwise the current directory is tried first, then each directory of PATH.
// A name without an extension is tried as written, then with ".COM", then with ".EXE". With lower_case_too, a
// name without an extension that none of that finds is looked for once more, with ".com", then with ".exe" (the
// names that launchers are given on Linux).
std::string find_program(const char* name, bool lower_case_too = false);

// Starts the program found for name in place of this process, with argv and envp. A file that begins with "MZ" is
// run as its load image (the bytes after its header), with argv[0] set to the MZ file's own path so that it can
// read itself; any other file is executed as it is. Returns only on failure, with the error number.
int start_program(const char* name, char* const* argv, char* const* envp, bool lower_case_too = false);
