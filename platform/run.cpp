// The program search and the start of a found program: MZ load images through a memory file, others directly.
#include "platform/run.h"

#include "platform/path.h"

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

#ifndef MFD_EXEC
#define MFD_EXEC 0x0010U
#endif

namespace {

constexpr size_t MZ_RECORD_BYTES = 28;
constexpr unsigned HEADER_SIZE_OFFSET = 8;

bool is_not_found(int err) { return err == ENOENT || err == ENOTDIR; }

// Reads up to n bytes from offset; returns the count read, or -1 with errno.
ssize_t read_at(int fd, unsigned char* buf, size_t n, off_t offset) {
    size_t done = 0;
    while (done < n) {
        ssize_t r = ::pread(fd, buf + done, n - done, offset + static_cast<off_t>(done));
        if (r < 0) {
            if (errno == EINTR) continue;
            return -1;
        }
        if (r == 0) break;
        done += static_cast<size_t>(r);
    }
    return static_cast<ssize_t>(done);
}

bool write_all(int fd, const unsigned char* buf, size_t n) {
    while (n > 0) {
        ssize_t w = ::write(fd, buf, n);
        if (w < 0) {
            if (errno == EINTR) continue;
            return false;
        }
        buf += w;
        n -= static_cast<size_t>(w);
    }
    return true;
}

int memory_file(const char* label) {
    int fd = ::memfd_create(label, MFD_CLOEXEC | MFD_EXEC);
    if (fd < 0 && errno == EINVAL) fd = ::memfd_create(label, MFD_CLOEXEC);  // kernels without MFD_EXEC
    return fd;
}

// Runs the bytes after the MZ header of the open file as a native program. Returns only on failure.
int run_load_image(int fd, const std::string& path, const unsigned char* head, size_t head_len, char* const* argv,
                   char* const* envp) {
    unsigned paragraphs = head_len > HEADER_SIZE_OFFSET + 1
                              ? static_cast<unsigned>(head[HEADER_SIZE_OFFSET] | head[HEADER_SIZE_OFFSET + 1] << 8)
                              : 0;
    off_t image = static_cast<off_t>(paragraphs) * 16;
    struct stat st;
    if (::fstat(fd, &st) != 0) return errno;
    if (paragraphs == 0 || image >= st.st_size) return ENOEXEC;

    int mem = memory_file(program_name(path).c_str());
    if (mem < 0) return errno;
    unsigned char buf[65536];
    for (off_t at = image;;) {
        ssize_t n = read_at(fd, buf, sizeof buf, at);
        if (n < 0 || (n > 0 && !write_all(mem, buf, static_cast<size_t>(n)))) {
            int err = errno;
            ::close(mem);
            return err;
        }
        if (n == 0) break;
        at += n;
    }

    size_t count = 0;
    if (argv)
        while (argv[count]) ++count;
    char** args = static_cast<char**>(std::calloc(count + 2, sizeof(char*)));
    if (!args) {
        ::close(mem);
        return ENOMEM;
    }
    args[0] = const_cast<char*>(path.c_str());
    for (size_t i = 1; i < count; ++i) args[i] = argv[i];
    ::fexecve(mem, args, envp);
    int err = errno;
    std::free(args);
    ::close(mem);
    return err;
}

// One search for the name with each of the extensions in turn: as written when it holds a directory, otherwise in
// the current directory and then along PATH. reason keeps the most telling failure met.
std::string search_program(std::string_view written, const char* const* extensions, size_t n_ext, int& reason) {
    const bool with_dir = written.find('/') != std::string_view::npos;
    auto try_dir = [&](std::string_view dir, std::string& found) {
        for (size_t e = 0; e < n_ext; ++e) {
            std::string candidate(dir);
            candidate += written;
            candidate += extensions[e];
            struct stat st;
            if (::stat(candidate.c_str(), &st) == 0) {
                if (S_ISREG(st.st_mode)) {
                    found = std::move(candidate);
                    return true;
                }
                reason = EACCES;
            } else if (!is_not_found(errno)) {
                reason = errno;
            }
        }
        return false;
    };

    std::string found;
    if (try_dir("", found)) return found;
    if (!with_dir) {
        const char* search = std::getenv("PATH");
        std::string_view rest = search ? search : "";
        while (!rest.empty()) {
            size_t colon = rest.find(':');
            std::string_view dir = rest.substr(0, colon);
            rest = colon == std::string_view::npos ? std::string_view() : rest.substr(colon + 1);
            if (dir.empty()) continue;  // the current directory, tried already
            std::string prefix(dir);
            if (prefix.back() != '/') prefix += '/';
            if (try_dir(prefix, found)) return found;
        }
    }
    return {};
}

}  // namespace

std::string find_program(const char* name, bool lower_case_too) {
    if (!name || !*name) {
        errno = ENOENT;
        return {};
    }
    std::string_view written(name);
    const bool with_ext = !split_path(written).ext.empty();
    static const char* const extensions[] = {"", ".COM", ".EXE"};
    static const char* const lower_case[] = {".com", ".exe"};

    int reason = ENOENT;
    std::string found = search_program(written, extensions, with_ext ? 1 : 3, reason);
    if (found.empty() && lower_case_too && !with_ext) found = search_program(written, lower_case, 2, reason);
    if (found.empty()) errno = reason;
    return found;
}

int start_program(const char* name, char* const* argv, char* const* envp, bool lower_case_too) {
    std::string path = find_program(name, lower_case_too);
    if (path.empty()) return errno;

    int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) {
        if (errno != EACCES) return errno;
        ::execve(path.c_str(), argv, envp);  // executable but not readable: cannot be an MZ file we can load
        return errno;
    }
    unsigned char head[MZ_RECORD_BYTES];
    ssize_t n = read_at(fd, head, sizeof head, 0);
    if (n >= 2 && head[0] == 'M' && head[1] == 'Z') {
        int err = run_load_image(fd, path, head, static_cast<size_t>(n), argv, envp);
        ::close(fd);
        return err;
    }
    ::close(fd);
    ::execve(path.c_str(), argv, envp);
    return errno;
}
