// Shared modules that the program loads only for runs that need them, found beside the program or installed.
#pragma once

#include <string>

// The address of symbol in the module file_name: the copy beside the running program is taken first, then the one
// in installed_dir. Null with the reason in *error when neither can be loaded or it lacks the symbol.
void* module_symbol(const char* file_name, const char* installed_dir, const char* symbol, std::string* error);
