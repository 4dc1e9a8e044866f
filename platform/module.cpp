// Loading a shared module by name from the program's own folder or the installed one, with dlopen.
#include "platform/module.h"

#include <climits>
#include <dlfcn.h>
#include <unistd.h>

namespace {

// The folder of the running program ("" when /proc does not say).
std::string program_folder() {
    char path[PATH_MAX];
    const ssize_t n = ::readlink("/proc/self/exe", path, sizeof path - 1);
    if (n <= 0) return "";
    std::string p(path, static_cast<size_t>(n));
    const size_t slash = p.rfind('/');
    return slash == std::string::npos ? "" : p.substr(0, slash + 1);
}

}  // namespace

void* module_symbol(const char* file_name, const char* installed_dir, const char* symbol, std::string* error) {
    const std::string candidates[] = {program_folder() + file_name, std::string(installed_dir) + "/" + file_name};
    std::string reasons;
    for (const std::string& path : candidates) {
        if (path.front() != '/' || ::access(path.c_str(), F_OK) != 0) continue;
        void* module = ::dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL);
        if (!module) {
            *error = ::dlerror();
            return nullptr;
        }
        void* address = ::dlsym(module, symbol);
        if (!address) *error = path + ": no " + symbol;
        return address;
    }
    *error = std::string(file_name) + " is neither beside the program nor in " + installed_dir;
    return nullptr;
}
