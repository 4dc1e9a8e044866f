// Starting a program in place of the running one: the program search, MZ load images and native programs.
#pragma once

#include <cstdint>
#include <string>
#include <sys/types.h>

// The file that a start of name would run, or "" when there is none (errno then tells why). A name that holds a
// directory is taken as written; otherwise the current directory is tried first, then each directory of PATH.
// A name without an extension is tried as written, then with ".COM", then with ".EXE". With lower_case_too, a
// name without an extension that none of that finds is looked for once more, with ".com", then with ".exe" (the
// names that launchers are given on Linux).
std::string find_program(const char* name, bool lower_case_too = false);

// Where the load image of a checked MZ file lies: from its header's end to the length its header gives; and, for a
// launcher that names its image in its header, the digest that the image must have.
struct mz_image {
    off_t start = 0;
    off_t length = 0;
    bool has_digest = false;
    uint32_t digest = 0;  // the CRC-32 of the image's bytes
};

// Checks the open MZ file: a whole 28-byte record, a page count and last-page bytes that describe at most
// 33,553,920 bytes and no more than the file holds, a header that ends inside that length, a digest record that is
// absent (zeros) or names an image of that length, and a load image that is a native ELF program whose headers and
// segments lie inside it and whose bytes have the digest named. Returns 0 with the image, or ENOEXEC for a
// truncated or invalid file (or the error number of a failed read).
int check_mz_file(int fd, mz_image& image);

// Checks that the length bytes from start in the open file are a native ELF program whose program headers and
// segment contents all lie inside them. Returns 0, ENOEXEC, or the error number of a failed read.
int check_elf_image(int fd, off_t start, off_t length);

// The memory file that a start of the open MZ file runs: its header is checked, its load image copied into a new
// memory file once, which is sealed against change and checked there, ELF records and digest both, so that what
// is checked is what runs. Returns 0 with mem set (close-on-exec; the caller closes it), or the error number.
int load_mz_image(int fd, const char* label, int& mem);

// What start_program does with a file found that begins with "MZ".
enum class mz_files { run, refuse };
// Returned by start_program in place of an error number when the file found is an MZ file and those are refused:
// a brimox launcher (marked as one in its header), or any other MZ program.
inline constexpr int START_REFUSED_MZ = -1;
inline constexpr int START_REFUSED_OTHER_MZ = -2;

// Starts the program found for name in place of this process, with argv and envp. A file that begins with "MZ" is
// run as its load image (load_mz_image), with argv[0] set to the MZ file's own path so that it can read itself,
// or refused when mz is mz_files::refuse; any other file is executed as it is. lower_case_too widens the search as
// find_program's does. Returns only on failure, with the error number.
int start_program(const char* name, char* const* argv, char* const* envp, mz_files mz = mz_files::run,
                  bool lower_case_too = false);

// A second descriptor (close-on-exec) of the file open at fd, to start it later by start_open_launcher whatever
// its name comes to hold; -1 with errno.
int hold_for_start(int fd);
// Starts the MZ launcher open at fd in place of this process, as start_program starts one found by name; it reads
// itself through the descriptor, which it is handed open under the name /proc/self/fd/N as its argv[0]. label
// names the memory file it runs from. Returns only on failure, with the error number; fd stays open.
int start_open_launcher(int fd, const char* label, char* const* argv, char* const* envp);

// The environment list of this process, as a program started in its place would get it.
char* const* process_environment();
