// Lookup of the default texts in the environment, by names in normal form.
#include "launch/env.h"

#include "platform/chartype.h"
#include "platform/fatal.h"
#include "scanner/typedef.h"

#include <string>
#include <string_view>

namespace {

constexpr const char* kModule = "env";

// Leading and trailing blanks and tabs dropped, the name cut at the first '=', letters in upper case.
std::string normal_form(std::string_view entry) {
    size_t eq = entry.find('=');
    std::string_view name = entry.substr(0, eq);
    while (!name.empty() && is_blank(static_cast<unsigned char>(name.front()))) name.remove_prefix(1);
    while (!name.empty() && is_blank(static_cast<unsigned char>(name.back()))) name.remove_suffix(1);
    std::string out(name);
    for (char& c : out) c = ascii_upper(c);
    return out;
}

}  // namespace

void get_envv(char* const* environment, char** result, const char* const* names) {
    for (int i = 0; names[i]; ++i) {
        std::string wanted = normal_form(names[i]);
        char* value = nullptr;
        for (int e = 0; environment && environment[e]; ++e) {
            std::string_view entry = environment[e];
            if (normal_form(entry) != wanted) continue;
            size_t eq = entry.find('=');
            std::free(value);
            value = text_copy(eq == std::string_view::npos ? std::string_view() : entry.substr(eq + 1)).release();
        }
        if (!value) value = text_copy("").release();
        NEED_MEMORY(value);
        result[i] = value;
    }
}
