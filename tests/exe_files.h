// The header-editing operations on named files, which only the tests call (the program works on streams).
#pragma once

#include "launch/exe.h"

#include <cstdint>

// Writes output as the executable with the whole data file inserted into its header under the signature.
int insert_file(const char* exe_name, uint32_t signature, const char* data_name, const char* output_name);
// The same with the argument list as the inserted data.
int insert_arglist(const char* exe_name, uint32_t signature, arglist* list, const char* output_name);
// Copies the block that the executable's last insertion holds into the output file; the signature must match.
int extract_file(const char* exe_name, uint32_t signature, const char* output_name);
