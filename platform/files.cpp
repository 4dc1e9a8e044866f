// File identities by device and inode, and the scratch-file copy of input read from a pipe.
#include "platform/files.h"

#include <algorithm>
#include <cerrno>
#include <climits>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

void identity_from(const struct stat& st, file_identity* id) {
    id->device = st.st_dev;
    id->inode = st.st_ino;
    id->character_device = S_ISCHR(st.st_mode);
    id->regular_file = S_ISREG(st.st_mode);
}

}  // namespace

bool identify_file(const std::string& host_name, file_identity* id) {
    struct stat st;
    if (::stat(host_name.c_str(), &st) != 0) return false;
    identity_from(st, id);
    return true;
}

bool identify_descriptor(int fd, file_identity* id) {
    struct stat st;
    if (::fstat(fd, &st) != 0) return false;
    identity_from(st, id);
    return true;
}

std::string directory_entry(const std::string& host_name, bool follow_last) {
    char resolved[PATH_MAX];
    std::string name = host_name;
    // A symbolic link is followed to its end, also when that end does not exist yet (a file made there would be
    // made where it leads).
    for (int links = 0; follow_last && links < 40; ++links) {
        if (::realpath(name.c_str(), resolved)) return resolved;
        char target[PATH_MAX];
        const ssize_t n = ::readlink(name.c_str(), target, sizeof target - 1);
        if (n <= 0) break;
        target[n] = '\0';
        const size_t slash = name.rfind('/');
        name = target[0] == '/' || slash == std::string::npos ? std::string(target) : name.substr(0, slash + 1) + target;
    }
    const size_t slash = name.rfind('/');
    const std::string folder = slash == std::string::npos ? "." : slash == 0 ? "/" : name.substr(0, slash);
    const std::string last = slash == std::string::npos ? name : name.substr(slash + 1);
    if (last.empty() || last == "." || last == "..") return ::realpath(name.c_str(), resolved) ? resolved : "";
    if (!::realpath(folder.c_str(), resolved)) return "";
    const std::string dir = resolved;
    return (dir == "/" ? dir : dir + "/") + last;
}

bool same_file(const file_identity& a, const file_identity& b) { return a.device == b.device && a.inode == b.inode; }

void read_ahead_into(std::FILE* stream, char* buffer, size_t size) { std::setvbuf(stream, buffer, _IOFBF, size); }

bool stream_reads_once(std::FILE* stream) {
    struct stat st;
    if (::fstat(::fileno(stream), &st) != 0) return false;
    return S_ISFIFO(st.st_mode) || S_ISSOCK(st.st_mode) || S_ISCHR(st.st_mode);
}

namespace {

constexpr size_t REPLAY_HOLD = 64 * 1024;

// An unnamed file in the temporary directory, open for reading and writing, gone when it is closed.
int open_scratch_file() {
    const char* dir = std::getenv("TMPDIR");
    if (!dir || !*dir) dir = "/tmp";
    // O_TMPFILE needs support from the file system; where it fails, a named file is made and
    // unlinked at once, and its open descriptor keeps the data alive.
    int fd = ::open(dir, O_TMPFILE | O_RDWR | O_CLOEXEC, 0600);
    if (fd >= 0) return fd;
    std::string name = std::string(dir) + "/brimox-replay-XXXXXX";
    fd = ::mkostemp(name.data(), O_CLOEXEC);
    if (fd >= 0) ::unlink(name.c_str());
    return fd;
}

}  // namespace

struct replay_copy {
    int fd;
    off_t written;  // bytes in the scratch file
    size_t held;    // bytes after them, still in memory
    // The byte at offset at, once at has reached written, lies in hold[at - written].
    unsigned char hold[REPLAY_HOLD];
};

namespace {

bool write_held(replay_copy* r) {
    size_t done = 0;
    while (done < r->held) {
        // A write may be short, so done moves on by what was taken. On failure written and held
        // stay unchanged, and a later call starts again from the same offset.
        ssize_t n = ::pwrite(r->fd, r->hold + done, r->held - done, r->written + static_cast<off_t>(done));
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) return false;
        done += static_cast<size_t>(n);
    }
    r->written += static_cast<off_t>(done);
    r->held = 0;
    return true;
}

}  // namespace

replay_copy* replay_open() {
    int fd = open_scratch_file();
    if (fd < 0) return nullptr;
    auto* r = static_cast<replay_copy*>(std::malloc(sizeof(replay_copy)));
    if (!r) {
        ::close(fd);
        return nullptr;
    }
    r->fd = fd;
    r->written = 0;
    r->held = 0;
    return r;
}

bool replay_append(replay_copy* r, const unsigned char* bytes, size_t n) {
    while (n > 0) {
        // The block is spilled only when more bytes arrive. Appending 70000 bytes to an empty copy
        // fills the block with 65536, writes them out and leaves 4464 held.
        if (r->held == REPLAY_HOLD && !write_held(r)) return false;
        size_t take = std::min(n, REPLAY_HOLD - r->held);
        std::memcpy(r->hold + r->held, bytes, take);
        r->held += take;
        bytes += take;
        n -= take;
    }
    return true;
}

off_t replay_size(const replay_copy* r) { return r->written + static_cast<off_t>(r->held); }

namespace {

// Reads the n bytes at offset at of the file; false unless all n came.
bool read_all_at(int fd, void* out, size_t n, off_t at) {
    auto* p = static_cast<char*>(out);
    while (n > 0) {
        const ssize_t got = ::pread(fd, p, n, at);
        if (got < 0 && errno == EINTR) continue;
        if (got <= 0) return false;
        p += got;
        at += got;
        n -= static_cast<size_t>(got);
    }
    return true;
}

}  // namespace

bool replay_read(replay_copy* r, off_t at, unsigned char* out, size_t n) {
    // The part already in the scratch file, then the part still held.
    if (n > 0 && at < r->written) {
        const size_t want = std::min(n, static_cast<size_t>(r->written - at));
        if (!read_all_at(r->fd, out, want, at)) return false;
        out += want;
        at += static_cast<off_t>(want);
        n -= want;
    }
    if (n > 0) std::memcpy(out, r->hold + (at - r->written), n);
    return true;
}

void replay_close(replay_copy* r) {
    if (!r) return;
    ::close(r->fd);
    std::free(r);
}

off_t stream_tell(std::FILE* stream) { return ::ftello(stream); }

bool stream_seek(std::FILE* stream, off_t offset, int whence) { return ::fseeko(stream, offset, whence) == 0; }

off_t regular_file_size(std::FILE* stream) {
    struct stat st;
    if (::fstat(::fileno(stream), &st) != 0 || !S_ISREG(st.st_mode)) return -1;
    return st.st_size;
}

bool read_file_at(std::FILE* stream, void* out, size_t n, off_t at) {
    return read_all_at(::fileno(stream), out, n, at);
}

std::FILE* open_memory_for_reading(void* bytes, size_t n) { return ::fmemopen(bytes, n, "rb"); }

int make_unique_file(char* name_template) { return ::mkostemp(name_template, O_CLOEXEC); }

bool set_file_mode(int fd, unsigned mode) { return ::fchmod(fd, static_cast<mode_t>(mode)) == 0; }

// On success the stream owns the descriptor, and fclose closes both.
std::FILE* stream_for_writing(int fd) { return ::fdopen(fd, "wb"); }

void close_file(int fd) { ::close(fd); }

// The flush comes first because fsync reaches only what the stream has already handed to the
// kernel.
bool sync_to_device(std::FILE* stream) { return std::fflush(stream) == 0 && ::fsync(::fileno(stream)) == 0; }

std::FILE* open_locked_for_appending(const std::string& host_name, bool* held_elsewhere) {
    *held_elsewhere = false;
    const int fd = ::open(host_name.c_str(), O_RDWR | O_APPEND | O_CREAT | O_CLOEXEC | O_NOFOLLOW, 0600);
    if (fd < 0) return nullptr;
    struct stat st;
    const bool examined = ::fstat(fd, &st) == 0;
    if (!examined || !S_ISREG(st.st_mode)) {
        const int saved = examined ? EINVAL : errno;
        ::close(fd);
        errno = saved;
        return nullptr;
    }
    // An open file description's lock: a child started later (the sendmail program) holds none of it.
    if (::flock(fd, LOCK_EX | LOCK_NB) != 0) {
        const int saved = errno;
        *held_elsewhere = saved == EWOULDBLOCK;
        ::close(fd);
        errno = saved;
        return nullptr;
    }
    std::FILE* stream = ::fdopen(fd, "a+b");
    if (!stream) {
        const int saved = errno;
        ::close(fd);
        errno = saved;
    }
    return stream;
}

bool regular_file_mode(const std::string& host_name, unsigned* mode) {
    struct stat st;
    // lstat does not follow a symbolic link, so a link gives false even when it points to a
    // regular file.
    if (::lstat(host_name.c_str(), &st) != 0 || !S_ISREG(st.st_mode)) return false;
    *mode = st.st_mode & 07777;
    return true;
}

bool read_owner_only_line(const std::string& host_name, std::string* line, std::string* error) {
    line->clear();
    // Not blocking at the open: a FIFO put in its place must not hang the run.
    const int fd = ::open(host_name.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0) {
        *error = std::strerror(errno);
        return false;
    }
    struct stat st;
    bool ok = ::fstat(fd, &st) == 0;
    if (!ok) *error = std::strerror(errno);
    else if (!S_ISREG(st.st_mode)) *error = "not a regular file";
    else if ((st.st_mode & 077) != 0) *error = "others than its owner may read it (chmod 600 it)";
    ok = ok && S_ISREG(st.st_mode) && (st.st_mode & 077) == 0;
    char chunk[512];
    while (ok) {
        const ssize_t n = ::read(fd, chunk, sizeof chunk);
        if (n < 0 && errno == EINTR) continue;
        if (n < 0) {
            *error = std::strerror(errno);
            ok = false;
        }
        if (n <= 0) break;
        const char* end = static_cast<const char*>(std::memchr(chunk, '\n', static_cast<size_t>(n)));
        line->append(chunk, end ? static_cast<size_t>(end - chunk) : static_cast<size_t>(n));
        if (end) break;
    }
    ::explicit_bzero(chunk, sizeof chunk);
    ::close(fd);
    if (!line->empty() && line->back() == '\r') line->pop_back();
    if (!ok) line->clear();
    return ok;
}

bool may_write_file(const std::string& host_name) { return ::access(host_name.c_str(), W_OK) == 0; }

unsigned new_file_mode() {
    // The mask can be read only by setting it, so the old value is put back at once. A mask of 022
    // gives 0755.
    const mode_t mask = ::umask(0);
    ::umask(mask);
    return 0777 & ~mask;
}

bool read_whole_file(const std::string& host_name, std::string* text) {
    std::FILE* f = std::fopen(host_name.c_str(), "rbe");
    if (!f) return false;
    char block[65536];
    size_t n;
    while ((n = std::fread(block, 1, sizeof block, f)) > 0) text->append(block, n);
    const bool failed = std::ferror(f) != 0;
    const int saved = errno;
    std::fclose(f);
    errno = saved;
    return !failed;
}
