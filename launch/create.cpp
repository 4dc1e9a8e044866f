// Launcher creation (not built yet: refused with a clear report).
#include "launch/create.h"

#include "platform/fatal.h"

namespace {
constexpr const char* kModule = "create";
}

void create_launcher(const std::string&, getter*, const getter*, getter*, const char*) {
    FATAL("Sorry, /create is not available in this build yet");
}
