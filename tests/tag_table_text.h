// The tag table as text, for traces that compare two reads of the same input.
#pragma once

#include "scanner/c.h"

#include <string>

namespace testing_support {

// One line a named slot: "<indent><slot> <name> = <value> / <default>", an absent text as "(absent)".
inline std::string tag_table_text(const char* indent) {
    std::string text;
    for (int i = 0; i < MAXTAGS; ++i) {
        const tag_record& t = tags.a[i];
        if (!t.tagname) continue;
        text += indent + std::to_string(i) + " " + t.tagname.get() + " = " +
                (t.tagfill ? t.tagfill.get() : "(absent)") + " / " + (t.tagdefault ? t.tagdefault.get() : "(absent)") +
                "\n";
    }
    return text;
}

}  // namespace testing_support
