// The launcher: reads the argument list stored in its own file and starts the stored program with it.
#pragma once

#include "launch/exe.h"

#include <cstdint>
#include <cstdio>

// The text that the started program finds in its environment ahead of the stored arguments.
inline constexpr char LAUNCHER_ENTRY[] = "tolvanik.arg= ";

// The entry that counts the launchers that started one another in a row, and the most that may.
inline constexpr char LAUNCHER_HOPS_ENTRY[] = "TOLVANIK_HOPS=";
inline constexpr unsigned MAX_LAUNCHER_HOPS = 8;
// The count the environment holds (its last entry), 0 without one; a damaged count reads as the most.
unsigned launcher_hops(char* const* envp);

// The argument list stored under the signature in the header of the named file. Failures are fatal.
arglist* read_own_arglist(const char* own_name, uint32_t signature);
// The argument list at the stream's position, read to its end; it must fit in limit bytes.
arglist* read_arglist(std::FILE* in, uint32_t limit);
// Starts the stored program with the stored text in its environment and args after it; never returns.
[[noreturn]] void run_stored_program(const char* own_name, char* const* args, char* const* envp);
// The launcher's entry (argv[0] is its own file).
[[noreturn]] void rider_main(int argc, char** argv, char** envp);
