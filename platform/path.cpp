// File-name mapping, path split and join, and the program's own path.
#include "platform/path.h"

#include "platform/chartype.h"

#include <climits>
#include <sys/auxv.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {
bool names_as_given = false;
}  // namespace

void use_names_as_given() { names_as_given = true; }

std::string host_path(std::string_view name) {
    std::string out(name);
    if (names_as_given) return out;
    for (char& c : out)
        if (c == '\\') c = '/';
    return out;
}

// The pieces are cut off in turn, drive and directory from the front and the extension from the
// back, with no character dropped, so join_path gives the same text again: "C:\SRC\A.B.TXT"
// becomes "C:", "\SRC\", "A.B" and ".TXT".
path_parts split_path(std::string_view path) {
    path_parts p;
    if (path.size() >= 2 && path[1] == ':' &&
        is_ascii_letter(static_cast<unsigned char>(path[0]))) {
        p.drive = std::string(path.substr(0, 2));
        path.remove_prefix(2);
    }
    size_t slash = path.find_last_of("/\\");
    if (slash != std::string_view::npos) {
        p.dir = std::string(path.substr(0, slash + 1));
        path.remove_prefix(slash + 1);
    }
    size_t dot = path.rfind('.');
    // A leading dot belongs to the name, so ".profile" has no extension. A final dot counts as the
    // extension ".", which makes find_program try "PROG." only as written.
    if (dot != std::string_view::npos && dot != 0) {
        p.ext = std::string(path.substr(dot));
        path = path.substr(0, dot);
    }
    p.name = std::string(path);
    return p;
}

std::string join_path(const path_parts& parts) { return parts.drive + parts.dir + parts.name + parts.ext; }

bool has_wildcards(std::string_view text) { return text.find_first_of("*?") != std::string_view::npos; }

std::string resolve_program_path(const char* argv0) {
    char buf[PATH_MAX];
    // readlink adds no terminating null, so the string is built from the count it returns.
    ssize_t n = ::readlink("/proc/self/exe", buf, sizeof buf - 1);
    if (n > 0) return std::string(buf, static_cast<size_t>(n));
    return argv0 ? std::string(argv0) : std::string();
}

std::string program_name(std::string_view path) {
    size_t slash = path.find_last_of("/\\");
    if (slash != std::string_view::npos) path.remove_prefix(slash + 1);
    // Only a name with no separator after its drive still has it here, as "C:FOO.EXE" does.
    if (path.size() >= 2 && path[1] == ':') path.remove_prefix(2);
    size_t dot = path.rfind('.');
    if (dot != std::string_view::npos && dot != 0) path = path.substr(0, dot);
    return std::string(path);
}

std::string running_program_name(const char* argv0) {
    const auto* started_as = reinterpret_cast<const char*>(::getauxval(AT_EXECFN));
    struct stat st;
    if (started_as && *started_as && ::lstat(started_as, &st) == 0 && S_ISREG(st.st_mode))
        return program_name(started_as);
    return program_name(resolve_program_path(argv0));
}
