// File names and paths: the backslash as directory separator, path split and join, the program's own path.
#pragma once

#include <string>
#include <string_view>

// The host path for a file name as the user wrote it: every backslash becomes '/'.
std::string host_path(std::string_view name);
// From now on names are Linux paths as they stand (the Linux command line's): host_path leaves them as given.
void use_names_as_given();

// A file name split into drive ("X:" or empty), directory (with its final separator), base name and extension
// (with its leading '.', or empty).
struct path_parts {
    std::string drive;
    std::string dir;
    std::string name;
    std::string ext;
};
path_parts split_path(std::string_view path);
std::string join_path(const path_parts& parts);
// True when the text holds a wildcard character ('*' or '?').
bool has_wildcards(std::string_view text);
// The longest path the platform accepts.
inline constexpr size_t MAX_PATH_LENGTH = 4095;

// The program's own executable: the resolved /proc/self/exe, or argv0 when that cannot be read.
std::string resolve_program_path(const char* argv0);
// The file-name part of a path without directory and extension ("brimox" for "/usr/bin/brimox").
std::string program_name(std::string_view path);
// program_name of the program's own executable, as resolve_program_path gives it; the file the program was
// started as is looked at first, and when it is no symbolic link its name is the one (/proc/self/exe, whose
// reading costs more, is read only for a link).
std::string running_program_name(const char* argv0);
