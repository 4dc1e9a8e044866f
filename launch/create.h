// /create: writing a customised launcher and starting it as a trial run.
#pragma once

#include "input/getter.h"

#include <string>

// Writes the launcher named by createfile (null for none) and starts it; never returns.
[[noreturn]] void create_launcher(const std::string& program_path, getter* args_snapshot, const getter* option_mark,
                                  getter* source, const char* createfile);
