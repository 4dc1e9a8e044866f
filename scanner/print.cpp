// The diagnostic dumps of the wanted values, the column list and the tag table.
#include "scanner/tags.h"

#include "platform/textout.h"

#include <string>

namespace {
// An absent text is a null pointer, which %s must not be given; the pointer returned still belongs
// to t.
const char* shown(const owned_text& t) { return t ? t.get() : "(null)"; }
}

void dump_tags(text_stream* s) {
    ts_puts(s, "\n");
    ts_printf(s, "-----------------< %d picks >-------------------\n", picks.k);
    for (int i = 0; i < picks.k; ++i) ts_printf(s, "%-15.15s ", shown(picks.a[i]));
    ts_puts(s, "\n");
    ts_flush(s);

    ts_puts(s, "\n");
    ts_printf(s, "----------------------< %d tagnos >------------------\n", tagnos.k);
    // Numbers print in hex, padded to four columns with no other separator, so 26 appears as "
    // 1a".
    for (int i = 0; i < tagnos.k; ++i) ts_printf(s, "%4x", tagnos.a[i]);
    ts_puts(s, "\n");
    ts_flush(s);

    ts_puts(s, "\n");
    ts_printf(s, "%-3.3s %-10.10s %-20.20s %-20.20s\n", "k", "TAGNAME", "TAGFILL", "TAGDEFAULT");
    // One long string serves every column: the precision in the format cuts it to 3, 10 or 20
    // dashes.
    const std::string dashes(124, '-');
    ts_printf(s, "%-3.3s %-10.10s %-20.20s %-20.20s\n", dashes.c_str(), dashes.c_str(), dashes.c_str(),
              dashes.c_str());
    for (int i = 0; i < MAXTAGS; ++i) {
        const tag_record& t = tags.a[i];
        // Only a slot with all three texts absent shrinks to a star; an empty but present text
        // still gets a row.
        if (!t.tagname && !t.tagfill && !t.tagdefault) {
            ts_puts(s, "*");
            continue;
        }
        ts_printf(s, "%-3d %-10.10s %-20.20s %-20.20s\n", i, shown(t.tagname), shown(t.tagfill),
                  shown(t.tagdefault));
    }
    ts_puts(s, "\n");
    ts_flush(s);
    ts_flush(s);
}
