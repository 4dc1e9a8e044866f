// The program search and the start of a found program: MZ load images through a memory file, others directly.
#include "platform/run.h"

#include "platform/crc32.h"
#include "platform/mzlayout.h"
#include "platform/path.h"
#include "platform/textout.h"

#include <bit>
#include <cerrno>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <elf.h>
#include <fcntl.h>
#include <string>
#include <type_traits>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

extern char** environ;

#ifndef MFD_EXEC
#define MFD_EXEC 0x0010U
#endif

namespace {

// The header's units as file offsets.
constexpr off_t MZ_PAGE = PAGE;
constexpr off_t MZ_PARAGRAPH = PARAGRAPH;
constexpr off_t MZ_MAX_FILE = MAX_FILE_BYTES;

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

// A memory file for a load image: close-on-exec, and open to seals, so that once filled and checked it can no
// longer change. Its name only labels it in /proc, and the kernel takes at most 249 bytes of it, so a longer
// program name is cut there (a 250-byte name would make the file fail).
int memory_file(const std::string& label) {
    constexpr size_t MEMORY_FILE_NAME_MAX = 249;
    const std::string name = label.substr(0, MEMORY_FILE_NAME_MAX);
    int fd = ::memfd_create(name.c_str(), MFD_CLOEXEC | MFD_ALLOW_SEALING | MFD_EXEC);
    if (fd < 0 && errno == EINVAL) fd = ::memfd_create(name.c_str(), MFD_CLOEXEC | MFD_ALLOW_SEALING);  // no MFD_EXEC
    return fd;
}

uint16_t word_at(const unsigned char* p) { return static_cast<uint16_t>(p[0] | p[1] << 8); }
uint32_t long_at(const unsigned char* p) {
    return static_cast<uint32_t>(word_at(p)) | static_cast<uint32_t>(word_at(p + 2)) << 16;
}

// The ELF records of this machine's own programs.
constexpr bool NATIVE_64 = sizeof(void*) == 8;
using native_ehdr = std::conditional_t<NATIVE_64, Elf64_Ehdr, Elf32_Ehdr>;
using native_phdr = std::conditional_t<NATIVE_64, Elf64_Phdr, Elf32_Phdr>;
constexpr unsigned char NATIVE_CLASS = NATIVE_64 ? ELFCLASS64 : ELFCLASS32;
constexpr unsigned char NATIVE_DATA = std::endian::native == std::endian::little ? ELFDATA2LSB : ELFDATA2MSB;

// Reads exactly n bytes from offset: 0, ENOEXEC when the file ends first, or the error number.
int read_exactly(int fd, void* buf, size_t n, off_t offset) {
    ssize_t got = read_at(fd, static_cast<unsigned char*>(buf), n, offset);
    if (got < 0) return errno;
    return static_cast<size_t>(got) == n ? 0 : ENOEXEC;
}

// True when [offset, offset + size) lies inside [0, limit); no sum overflows.
bool inside(uint64_t offset, uint64_t size, uint64_t limit) { return offset <= limit && size <= limit - offset; }

// Copies length bytes from offset of one file to the start of another; a source that ends early is ENOEXEC.
int copy_range(int from, off_t offset, off_t length, int to) {
    unsigned char buf[65536];
    while (length > 0) {
        size_t want = length < static_cast<off_t>(sizeof buf) ? static_cast<size_t>(length) : sizeof buf;
        ssize_t n = read_at(from, buf, want, offset);
        if (n < 0) return errno;
        if (n == 0) return ENOEXEC;
        if (!write_all(to, buf, static_cast<size_t>(n))) return errno;
        offset += n;
        length -= n;
    }
    return 0;
}

// The CRC-32 of length bytes from offset: 0 with crc set, ENOEXEC when the file ends first, or the error number.
int digest_of(int fd, off_t offset, off_t length, uint32_t& crc) {
    unsigned char buf[65536];
    crc = 0;
    while (length > 0) {
        size_t want = length < static_cast<off_t>(sizeof buf) ? static_cast<size_t>(length) : sizeof buf;
        ssize_t n = read_at(fd, buf, want, offset);
        if (n < 0) return errno;
        if (n == 0) return ENOEXEC;
        crc = crc32_update(crc, buf, static_cast<size_t>(n));
        offset += n;
        length -= n;
    }
    return 0;
}

// Checks the header records of the open MZ file (the 28-byte record and the launcher's marks after it) and finds
// its load image; the image itself is not read.
int check_mz_header(int fd, mz_image& image) {
    image = {};
    struct stat st;
    if (::fstat(fd, &st) != 0) return errno;
    if (!S_ISREG(st.st_mode) || st.st_size < static_cast<off_t>(MZ_RECORD_SIZE) || st.st_size > MZ_MAX_FILE)
        return ENOEXEC;
    // The marks are read with the record; a file too short to hold them holds none (zeros).
    unsigned char head[RIDER_MARKS_END] = {};
    ssize_t got = read_at(fd, head, sizeof head, 0);
    if (got < 0) return errno;
    if (got < static_cast<ssize_t>(MZ_RECORD_SIZE)) return ENOEXEC;
    if (word_at(head) != MZ_SIGNATURE) return ENOEXEC;

    // The page count covers the whole file, the last page counted when partly filled (0 bytes: a full page).
    const off_t pages = word_at(head + MZ_PAGES_OFFSET);
    const off_t last = word_at(head + MZ_LAST_PAGE_OFFSET);
    if (pages == 0 || last >= MZ_PAGE) return ENOEXEC;
    const off_t length = pages * MZ_PAGE - (last != 0 ? MZ_PAGE - last : 0);
    if (length > st.st_size) return ENOEXEC;  // truncated

    const off_t header = static_cast<off_t>(word_at(head + MZ_HEADER_SIZE_OFFSET)) * MZ_PARAGRAPH;
    if (header < static_cast<off_t>(MZ_RECORD_SIZE) || header >= length) return ENOEXEC;
    image.start = header;
    image.length = length - header;

    // A digest record, whatever the marker beside it says: any byte of it set means the launcher was made with
    // one, and then the image must be the one it names. (The length and CRC-32 of a launcher program set several
    // bytes, so one damaged byte does not make a record read as absent.)
    const unsigned char* record = head + RIDER_DIGEST_OFFSET;
    for (size_t i = 0; i < RIDER_DIGEST_SIZE; ++i)
        if (record[i] != 0) image.has_digest = true;
    if (image.has_digest) {
        if (header < static_cast<off_t>(RIDER_MARKS_END) || long_at(record) != static_cast<uint64_t>(image.length))
            return ENOEXEC;
        image.digest = long_at(record + 4);
    }
    return 0;
}

// Checks the load image found by check_mz_header, at start in the open file: its ELF records and its digest.
int check_load_image(int fd, off_t start, const mz_image& image) {
    if (int err = check_elf_image(fd, start, image.length)) return err;
    if (!image.has_digest) return 0;
    uint32_t crc = 0;
    if (int err = digest_of(fd, start, image.length, crc)) return err;
    return crc == image.digest ? 0 : ENOEXEC;
}

// True when the open file carries a launcher's marker after its MZ record.
bool has_launcher_marker(int fd) {
    unsigned char marker[RIDER_MARKER_SIZE];
    return read_exactly(fd, marker, sizeof marker, RIDER_MARKER_OFFSET) == 0 &&
           std::memcmp(marker, RIDER_MARKER, sizeof marker) == 0;
}

// Runs the load image of the open MZ file as a native program, with path as its argv[0]. Returns only on failure.
int run_load_image(int fd, const std::string& path, const char* label, char* const* argv, char* const* envp) {
    int mem = -1;
    if (int err = load_mz_image(fd, label, mem)) return err;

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

}  // namespace

int check_mz_file(int fd, mz_image& image) {
    if (int err = check_mz_header(fd, image)) return err;
    return check_load_image(fd, image.start, image);
}

int load_mz_image(int fd, const char* label, int& mem) {
    mem = -1;
    // The records are checked in the file first, so that nothing is copied from a file that is no program.
    mz_image image;
    if (int err = check_mz_header(fd, image)) return err;
    if (int err = check_elf_image(fd, image.start, image.length)) return err;

    int copy = memory_file(label);
    if (copy < 0) return errno;
    int err = copy_range(fd, image.start, image.length, copy);
    // Sealed, the copy holds what is checked next until it runs, whatever happens to the file meanwhile.
    if (!err && ::fcntl(copy, F_ADD_SEALS, F_SEAL_SHRINK | F_SEAL_GROW | F_SEAL_WRITE | F_SEAL_SEAL) != 0) err = errno;
    if (!err) err = check_load_image(copy, 0, image);
    if (err) {
        ::close(copy);
        return err;
    }
    mem = copy;
    return 0;
}

int check_elf_image(int fd, off_t start, off_t length) {
    native_ehdr eh;
    if (length < static_cast<off_t>(sizeof eh)) return ENOEXEC;
    if (int err = read_exactly(fd, &eh, sizeof eh, start)) return err;
    if (std::memcmp(eh.e_ident, ELFMAG, SELFMAG) != 0 || eh.e_ident[EI_CLASS] != NATIVE_CLASS ||
        eh.e_ident[EI_DATA] != NATIVE_DATA || eh.e_ident[EI_VERSION] != EV_CURRENT)
        return ENOEXEC;
    if ((eh.e_type != ET_EXEC && eh.e_type != ET_DYN) || eh.e_ehsize != sizeof eh ||
        eh.e_phentsize != sizeof(native_phdr) || eh.e_phnum == 0 || eh.e_phnum == PN_XNUM)
        return ENOEXEC;
    const uint64_t size = static_cast<uint64_t>(length);
    if (!inside(eh.e_phoff, static_cast<uint64_t>(eh.e_phnum) * sizeof(native_phdr), size)) return ENOEXEC;
    // Every segment's bytes in the file must be there: the loader maps them, and a page beyond the end of the
    // file would only fail once the program touches it, with a signal.
    for (unsigned i = 0; i < eh.e_phnum; ++i) {
        native_phdr ph;
        if (int err = read_exactly(fd, &ph, sizeof ph, start + static_cast<off_t>(eh.e_phoff + i * sizeof ph)))
            return err;
        if (ph.p_filesz != 0 && !inside(ph.p_offset, ph.p_filesz, size)) return ENOEXEC;
    }
    return 0;
}

namespace {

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

int start_program(const char* name, char* const* argv, char* const* envp, mz_files mz, bool lower_case_too) {
    std::string path = find_program(name, lower_case_too);
    if (path.empty()) return errno;

    int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) {
        if (errno != EACCES) return errno;
        ::execve(path.c_str(), argv, envp);  // executable but not readable: cannot be an MZ file we can load
        return errno;
    }
    unsigned char head[2];
    ssize_t n = read_at(fd, head, sizeof head, 0);
    if (n == 2 && word_at(head) == MZ_SIGNATURE) {
        int err = START_REFUSED_MZ;
        if (mz == mz_files::run)
            err = run_load_image(fd, path, program_name(path).c_str(), argv, envp);
        else if (!has_launcher_marker(fd))
            err = START_REFUSED_OTHER_MZ;
        ::close(fd);
        return err;
    }
    ::close(fd);
    ::execve(path.c_str(), argv, envp);
    return errno;
}

int hold_for_start(int fd) { return ::fcntl(fd, F_DUPFD_CLOEXEC, 3); }

int start_open_launcher(int fd, const char* label, char* const* argv, char* const* envp) {
    // The launcher inherits the descriptor, and with it the file this process has open, not whatever the file's
    // name may hold by the time it reads itself.
    const std::string self = "/proc/self/fd/" + std::to_string(fd);
    if (::fcntl(fd, F_SETFD, 0) != 0) return errno;
    int err = run_load_image(fd, self, label, argv, envp);
    ::fcntl(fd, F_SETFD, FD_CLOEXEC);
    return err;
}

char* const* process_environment() { return environ; }
