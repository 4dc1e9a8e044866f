// Reading launcher files in tests: a file's bytes, a resolved path, and how much of an ELF image its loader reads.
#pragma once

#include <algorithm>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <elf.h>
#include <string>

namespace testing_support {

// The whole file, "" when it cannot be read.
inline std::string file_bytes(const std::string& path) {
    std::string out;
    if (std::FILE* f = std::fopen(path.c_str(), "rb")) {
        char buf[65536];
        size_t n;
        while ((n = std::fread(buf, 1, sizeof buf, f)) > 0) out.append(buf, n);
        std::fclose(f);
    }
    return out;
}

// The path with every link resolved, or the path itself when it cannot be.
inline std::string real_path(const std::string& p) {
    char buf[PATH_MAX];
    return ::realpath(p.c_str(), buf) ? std::string(buf) : p;
}

// How many bytes of the ELF image its loader reads: its own header, the program headers and every segment's
// bytes in the file.
inline size_t elf_bytes_needed(const std::string& image) {
    Elf64_Ehdr eh;
    std::memcpy(&eh, image.data(), sizeof eh);
    size_t need = std::max<size_t>(sizeof eh, eh.e_phoff + static_cast<size_t>(eh.e_phnum) * eh.e_phentsize);
    for (unsigned i = 0; i < eh.e_phnum; ++i) {
        Elf64_Phdr ph;
        std::memcpy(&ph, image.data() + eh.e_phoff + i * sizeof ph, sizeof ph);
        if (ph.p_filesz) need = std::max<size_t>(need, ph.p_offset + ph.p_filesz);
    }
    return need;
}

}  // namespace testing_support
