// The MZ runner's check of load images, on the build's launcher cut at every length and damaged, the memory file it
// runs from, and the launcher chain count.
#include "platform/run.h"
#include "rider/rider.h"
#include "launcher_files.h"
#include "test_support.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <string>
#include <sys/stat.h>
#include <unistd.h>

namespace {

using testing_support::elf_bytes_needed;

std::string launcher_bytes() { return testing_support::file_bytes(std::string(BRIMOX_BUILD_DIR) + "/rider.exe"); }

// The launcher as earlier builds wrote it: zeros where the header names its load image.
std::string without_digest(std::string f) {
    f.replace(40, 8, std::string(8, '\0'));
    return f;
}

uint16_t word_at(const std::string& b, size_t at) {
    return static_cast<uint16_t>(static_cast<unsigned char>(b[at]) | static_cast<unsigned char>(b[at + 1]) << 8);
}

// Page count and last-page bytes for a file of n bytes, as the header holds them (bytes 2 to 5).
std::string length_words(size_t n) {
    const size_t pages = (n + 511) / 512, last = n % 512;
    return {static_cast<char>(last & 0xFF), static_cast<char>(last >> 8), static_cast<char>(pages & 0xFF),
            static_cast<char>(pages >> 8)};
}

// A scratch file open for reading and writing, removed with the object.
class scratch_file {
public:
    explicit scratch_file(const std::string& bytes) {
        char name[] = "/tmp/brimox-image-XXXXXX";
        fd_ = ::mkstemp(name);
        path_ = name;
        if (fd_ >= 0 && !bytes.empty()) pwrite_all(bytes, 0);
    }
    ~scratch_file() {
        ::close(fd_);
        ::unlink(path_.c_str());
    }
    scratch_file(const scratch_file&) = delete;
    scratch_file& operator=(const scratch_file&) = delete;
    int fd() const { return fd_; }
    const std::string& path() const { return path_; }
    void pwrite_all(const std::string& bytes, off_t at) const {
        ASSERT_EQ(::pwrite(fd_, bytes.data(), bytes.size(), at), static_cast<ssize_t>(bytes.size()));
    }
    void truncate(off_t n) const { ASSERT_EQ(::ftruncate(fd_, n), 0); }

private:
    int fd_ = -1;
    std::string path_;
};

int check(const scratch_file& f) {
    mz_image image;
    return check_mz_file(f.fd(), image);
}

TEST(MzImage, TheWholeLauncherIsAcceptedAndEveryCutOfItRefused) {
    const std::string launcher = launcher_bytes();
    ASSERT_GT(launcher.size(), 4096u);
    ASSERT_EQ(word_at(launcher, 8), 32);
    scratch_file f(launcher);
    mz_image image;
    ASSERT_EQ(check_mz_file(f.fd(), image), 0);
    EXPECT_EQ(image.start, 512);
    EXPECT_EQ(image.length, static_cast<off_t>(launcher.size() - 512));

    // The header still describes the whole file, so every shorter one is truncated.
    for (size_t n = launcher.size(); n-- > 0;) {
        f.truncate(static_cast<off_t>(n));
        ASSERT_EQ(check(f), ENOEXEC) << "cut at " << n;
    }
}

// A cut whose header is made to agree with it. The header names the image the launcher was made with, so every
// cut is refused. In a launcher of an earlier build, without that record, the image is refused exactly while the
// loader would still need bytes that are gone (any later cut only drops what no loader reads).
TEST(MzImage, CutsWithAnAgreeingHeaderAreRefusedWhileTheLoaderNeedsWhatIsGone) {
    const std::string launcher = launcher_bytes();
    const size_t needed = 512 + elf_bytes_needed(launcher.substr(512));
    ASSERT_LT(needed, launcher.size());
    for (const bool digest : {true, false}) {
        scratch_file f(digest ? launcher : without_digest(launcher));
        size_t accepted = 0;
        for (size_t n = launcher.size(); n >= 28; --n) {
            f.truncate(static_cast<off_t>(n));
            f.pwrite_all(length_words(n), 2);
            const int err = check(f);
            if (n >= needed && (!digest || n == launcher.size())) {
                ASSERT_EQ(err, 0) << "cut at " << n;
                ++accepted;
            } else {
                ASSERT_EQ(err, ENOEXEC) << "cut at " << n << (digest ? "" : ", without a digest");
            }
        }
        EXPECT_EQ(accepted, digest ? 1 : launcher.size() - needed + 1);
    }
}

// A byte changed anywhere in the image, or in the record that names it, is refused, by the check of the file and
// by the load into a memory file. Without the record, a change that the ELF checks do not read goes unseen.
TEST(MzImage, TheImageMustBeTheOneTheHeaderNames) {
    const std::string launcher = launcher_bytes();
    const size_t needed = 512 + elf_bytes_needed(launcher.substr(512));
    const size_t places[] = {40, 43, 44, 47, 512, 512 + 200, launcher.size() / 2, needed - 1, launcher.size() - 1};
    for (size_t at : places) {
        std::string bytes = launcher;
        bytes[at] = static_cast<char>(bytes[at] ^ 0x20);
        scratch_file f(bytes);
        mz_image image;
        EXPECT_EQ(check_mz_file(f.fd(), image), ENOEXEC) << "byte " << at;
        int mem = -1;
        EXPECT_EQ(load_mz_image(f.fd(), "t", mem), ENOEXEC) << "byte " << at;
        EXPECT_EQ(mem, -1);
    }
    for (size_t at : {launcher.size() / 2, launcher.size() - 1}) {
        std::string bytes = without_digest(launcher);
        bytes[at] = static_cast<char>(bytes[at] ^ 0x20);
        scratch_file f(bytes);
        int mem = -1;
        EXPECT_EQ(load_mz_image(f.fd(), "t", mem), 0) << "byte " << at;
        if (mem >= 0) ::close(mem);
    }
}

// What runs is a sealed memory file holding the image as it was when it was checked.
TEST(MzImage, TheImageRunsFromASealedCopy) {
    const std::string launcher = launcher_bytes();
    scratch_file f(launcher);
    int mem = -1;
    ASSERT_EQ(load_mz_image(f.fd(), "t", mem), 0);
    f.pwrite_all(std::string(launcher.size() - 512, '\0'), 512);  // the file changes afterwards
    struct stat st;
    ASSERT_EQ(::fstat(mem, &st), 0);
    EXPECT_EQ(st.st_size, static_cast<off_t>(launcher.size() - 512));
    std::string copy(launcher.size() - 512, '\0');
    EXPECT_EQ(::pread(mem, copy.data(), copy.size(), 0), static_cast<ssize_t>(copy.size()));
    EXPECT_EQ(copy, launcher.substr(512));
    const int seals = ::fcntl(mem, F_GET_SEALS);
    EXPECT_EQ(seals & (F_SEAL_WRITE | F_SEAL_SHRINK | F_SEAL_GROW | F_SEAL_SEAL),
              F_SEAL_WRITE | F_SEAL_SHRINK | F_SEAL_GROW | F_SEAL_SEAL);
    EXPECT_EQ(::pwrite(mem, "x", 1, 0), -1);
    EXPECT_NE(::fcntl(mem, F_GETFD) & FD_CLOEXEC, 0);
    ::close(mem);
}

// Headers and images that are refused, and the edges of the size limit; the files are sparse.
TEST(MzImage, DamagedHeadersAndTheSizeLimit) {
    const std::string launcher = launcher_bytes();
    struct change {
        const char* what;
        size_t at;
        std::string bytes;
        int expected;
    };
    const change cases[] = {
        {"no pages", 4, std::string(2, '\0'), ENOEXEC},
        {"last page of 512 bytes", 2, std::string("\x00\x02", 2), ENOEXEC},
        {"one page more than the file", 4, length_words(launcher.size() + 512).substr(2), ENOEXEC},
        {"header of one paragraph", 8, std::string("\x01\x00", 2), ENOEXEC},
        {"header as long as the file", 8, std::string("\xff\xff", 2), ENOEXEC},
        {"not an ELF image", 512, std::string("\x7f" "ELG"), ENOEXEC},
        {"an ELF image of the other class", 512 + EI_CLASS, std::string(1, static_cast<char>(ELFCLASS32)), ENOEXEC},
        {"not MZ", 0, "ZM", ENOEXEC},
        {"bytes after the image", launcher.size(), "overlay", 0},
    };
    for (const change& c : cases) {
        scratch_file f(launcher);
        f.pwrite_all(c.bytes, static_cast<off_t>(c.at));
        EXPECT_EQ(check(f), c.expected) << c.what;
    }

    // The largest file a header can describe, 65,535 full pages, is checked by its records alone; one byte more
    // and the file is no MZ file, whatever its header says; a huge file is refused without being read.
    const off_t most = 65535 * 512;
    scratch_file f(without_digest(launcher));  // the record would name the image, not one of 32 MB
    f.truncate(most);
    f.pwrite_all(length_words(static_cast<size_t>(most)), 2);
    mz_image image;
    EXPECT_EQ(check_mz_file(f.fd(), image), 0);
    EXPECT_EQ(image.length, most - 512);
    f.truncate(most + 1);
    EXPECT_EQ(check(f), ENOEXEC);
    f.truncate(off_t{3} << 30);
    EXPECT_EQ(check(f), ENOEXEC);
}

TEST(MzImage, AProgramStartThatRefusesMzFilesSaysSo) {
    scratch_file f(launcher_bytes());
    char* argv[] = {const_cast<char*>("x"), nullptr};
    char* envp[] = {nullptr};
    EXPECT_EQ(start_program(f.path().c_str(), argv, envp, mz_files::refuse), START_REFUSED_MZ);
    f.truncate(1000);
    EXPECT_EQ(start_program(f.path().c_str(), argv, envp), ENOEXEC);
    f.pwrite_all("brimox-ridex", 28);  // an MZ file without the launcher's marker
    EXPECT_EQ(start_program(f.path().c_str(), argv, envp, mz_files::refuse), START_REFUSED_OTHER_MZ);
}

TEST(LauncherHops, CountTakenFromTheLastEntry) {
    const std::pair<std::vector<std::string>, unsigned> cases[] = {
        {{}, 0},
        {{"PATH=/bin", "TOLVANIK_HOPS=3"}, 3},
        {{"TOLVANIK_HOPS=3", "TOLVANIK_HOPS=5"}, 5},
        {{"TOLVANIK_HOPS=5", "TOLVANIK_HOPS=0"}, 0},
        {{"TOLVANIK_HOPSX=5", "tolvanik_hops=5"}, 0},
        {{"TOLVANIK_HOPS="}, MAX_LAUNCHER_HOPS},
        {{"TOLVANIK_HOPS=2x"}, MAX_LAUNCHER_HOPS},
        {{"TOLVANIK_HOPS=-1"}, MAX_LAUNCHER_HOPS},
        {{"TOLVANIK_HOPS=18446744073709551617"}, MAX_LAUNCHER_HOPS},
    };
    for (const auto& [env, hops] : cases) {
        testing_support::text_vector v(env);
        EXPECT_EQ(launcher_hops(v.get()), hops) << (env.empty() ? "" : env.back());
    }
    EXPECT_EQ(launcher_hops(nullptr), 0u);
}

}  // namespace
