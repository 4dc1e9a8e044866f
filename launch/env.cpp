// Lookup of the default texts in the environment, by names compared without regard to case and blanks.
#include "launch/env.h"

#include "platform/chartype.h"
#include "platform/fatal.h"
#include "scanner/typedef.h"

#include <string_view>

namespace {

constexpr const char* kModule = "env";

// The name of an entry: leading and trailing blanks and tabs dropped, cut at the first '='.
std::string_view name_part(std::string_view entry) {
    std::string_view name = entry.substr(0, entry.find('='));
    while (!name.empty() && is_blank(static_cast<unsigned char>(name.front()))) name.remove_prefix(1);
    while (!name.empty() && is_blank(static_cast<unsigned char>(name.back()))) name.remove_suffix(1);
    return name;
}

// Whether two names are the same but for the case of their letters.
bool same_name(std::string_view a, std::string_view b) {
    if (a.size() != b.size()) return false;
    for (size_t i = 0; i < a.size(); ++i)
        if (ascii_upper(a[i]) != ascii_upper(b[i])) return false;
    return true;
}

}  // namespace

void get_envv(char* const* environment, char** result, const char* const* names) {
    for (int i = 0; names[i]; ++i) {
        const std::string_view wanted = name_part(names[i]);
        char* value = nullptr;
        for (int e = 0; environment && environment[e]; ++e) {
            std::string_view entry = environment[e];
            if (!same_name(name_part(entry), wanted)) continue;
            size_t eq = entry.find('=');
            std::free(value);
            value = text_copy(eq == std::string_view::npos ? std::string_view() : entry.substr(eq + 1)).release();
        }
        if (!value) value = text_copy("").release();
        NEED_MEMORY(value);
        result[i] = value;
    }
}
