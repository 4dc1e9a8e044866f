// /create: writing a customised launcher and starting it as a trial run.
#pragma once

#include "input/getter.h"

#include <string>

// A file of the trial run, as the run's words name it: an input, which the launcher must not take the place of, or
// (what null) the copy file, which must not be written over the launcher.
struct trial_file {
    const char* what = nullptr;  // "the letter template", "the search file", "the address list"
    std::string name;
};
inline constexpr size_t MAX_TRIAL_FILES = 4;
struct trial_files {
    trial_file a[MAX_TRIAL_FILES];
    size_t k = 0;
};

// Writes the launcher named by createfile (null for none) and starts it; never returns. A launcher name that is
// one of the trial run's files is refused before anything is written.
[[noreturn]] void create_launcher(const std::string& program_path, getter* args_snapshot, const getter* option_mark,
                                  getter* source, const char* createfile, const trial_files& files);
