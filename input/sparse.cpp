// The address-list and search-file reader: one SUP table per state, one numbered action per item.
#include "input/sparse.h"

#include "input/makesup.h"
#include "platform/fatal.h"
#include "scanner/c.h"
#include "scanner/next.h"
#include "scanner/tags.h"

namespace {

// Runs the reader as a state machine: r.suptab is the state, the item's code picks an action from
// that state's table, and the action changes the state, stores a value or ends the call with a
// result in r.retval. Columns are declared first, as tag numbers in tagnos; positional values then
// go to those tags in order, with fieldno as the next index. State, columns and fieldno outlive a
// call, so the caller calls again with the same sparse_rec to get the next record. The SUP tables
// must exist before the first call.
constexpr const char* kModule = "sparse";

void dump() {
    if (diag_stream) dump_tags(diag_stream);
}

void check_record_closed(const sparse_rec& r) {
    // Only positional values move fieldno, so a record made of named fields alone counts as closed
    // here.
    if (fieldno != 0) report_syntax_error(r.getter_, "Need an == to terminate a .tagfill. record");
}

// The tag is named first, then listed as a column: a name that finds no room in the tag table is reported as
// such, a column list that is full only for a name the table already holds.
void declare_column(sparse_rec& r) {
    int t = set_tagdefault(r.tagname, r.tagfill);
    if (tagnos.k >= tagnos.len) FATAL("Too many fields in a .tagname. record .. Only %d allowed", MAXTAGNOS);
    tagnos.a[tagnos.k++] = static_cast<uint16_t>(t);
}

void check_column_left(const sparse_rec& r) {
    // Also guards the index used by store_positional. With two columns the third value finds
    // fieldno 2 and reports 3 > 2; with no columns the first value already fails.
    if (fieldno >= tagnos.k)
        report_syntax_error(r.getter_, "More .tagfill. =<tagfill>'s than were .tagname. <tagname>= (%d > %d)",
                            fieldno + 1, tagnos.k);
}

// The tag's value was set by the item just read.
void note_fill(const sparse_rec& r, int slot) {
    tag_fill_places[slot] = {r.getter_->kind == FILER ? r.getter_->file.filename : nullptr, r.item_line};
}

// The value of a positional field goes to the tag of the next column; an empty value takes its default.
void store_positional(sparse_rec& r) {
    const int slot = tagnos.a[fieldno];
    note_fill(r, slot);
    tag_record& t = tags.a[slot];
    ++fieldno;
    t.tagfill = std::move(r.tagfill);
    if ((!t.tagfill || t.tagfill.get()[0] == '\0') && t.tagdefault) t.tagfill = text_copy(t.tagdefault.get());
    t.fill_plain = 0;
    note_tagfill_changed(slot);
}

}  // namespace

uint16_t fieldno = 0;
fill_place tag_fill_places[MAXTAGS];

void forget_tagnos() {
    for (int i = 0; i < tagnos.k; ++i) {
        tag_record& t = tags.a[tagnos.a[i]];
        t.tagname.reset();
        t.tagfill.reset();
        t.fill_plain = 0;
        note_tagfill_changed(tagnos.a[i]);
        t.tagdefault.reset();
        tagnos.a[i] = 0;
    }
    tagnos.k = 0;
    ++tag_names_changed;
}

namespace {
// The address list that the pick line of the pick file being read has named, while it is read.
const char* named_datafile = nullptr;
}  // namespace

const char* pick_line_datafile() { return named_datafile; }

void sparse_read(sparse_rec& r) {
    // The names a pick line may replace; made only when a pick file hands them over.
    owned_text remembered_datafile;
    owned_text remembered_pickname;
    for (;;) {
        sparse_quick_field(r);
        sparse_item(r);
        int action = suptabs.a[r.suptab][r.code];
        switch (action) {
        case DEFINE_EOF_SUPCASE: r.retval = DATA_DEFINE_EOF_SUP; return;
        case TO_TAGFILL_SUPCASE: r.suptab = TAGFILL_SUPTAB; break;
        case CLEAR_TO_TAGNAME_SUPCASE:
            forget_tagnos();
            r.suptab = TAGNAME_SUPTAB;
            break;
        case SYNTAX_ERROR_SUPCASE: report_syntax_error(r.getter_, "%s", "");
        case FIRST_PICK_SUPCASE:
            r.again = 1;
            r.suptab = PICK_LIST_SUPTAB;
            break;
        case ADD_PICK_SUPCASE: add_pick(r.tagname); break;
        case PICK_EOF_SUPCASE:
            named_datafile = nullptr;
            r.datafile = remembered_datafile ? std::move(remembered_datafile) : text_copy("datafile");
            r.pickname = remembered_pickname ? std::move(remembered_pickname) : text_copy("pickname");
            r.retval = PICK_EOF_SUP;
            return;
        case PICK_LINE_SUPCASE:
            r.suptab = PICK_LIST_SUPTAB;
            if (r.tagname) remembered_datafile = std::move(r.tagname);
            named_datafile = remembered_datafile.get();
            if (r.tagfill) remembered_pickname = std::move(r.tagfill);
            break;
        case PICK_DEFINE_SUPCASE: r.suptab = PICK_DEFINE_SUPTAB; break;
        case DEFINE_FIELD_SUPCASE:
            if (!r.tagname)
                report_syntax_error(r.getter_, ".define. <tagname>= <tagfill> missing the <tagname> entry");
            note_fill(r, set_tagfill(r.tagname, r.tagfill));
            break;
        case PICK_AFTER_DEFINE_SUPCASE:
            r.again = 1;
            r.suptab = PICK_START_SUPTAB;
            break;
        case TO_DEFINE_SUPCASE: r.suptab = DEFINE_SUPTAB; break;
        case TO_TAGNAME_SUPCASE: r.suptab = TAGNAME_SUPTAB; break;
        case CLOSED_TO_DEFINE_SUPCASE:
            check_record_closed(r);
            r.suptab = DEFINE_SUPTAB;
            break;
        case STRICT_POSITIONAL_SUPCASE:
            check_column_left(r);
            if (r.tagname) report_syntax_error(r.getter_, ".tagfill. <tagname>= <tagfill> must have a blank <tagname>");
            store_positional(r);
            break;
        case CLOSED_TO_TAGNAME_SUPCASE:
            check_record_closed(r);
            r.suptab = TAGNAME_SUPTAB;
            forget_tagnos();
            break;
        case CLOSED_TAGFILL_SUPCASE: check_record_closed(r); break;
        case CLOSED_EOF_SUPCASE:
            check_record_closed(r);
            r.retval = TAGFILL_EOF_SUP;
            return;
        case RECORD_END_SUPCASE:
            if (r.force && fieldno != tagnos.k)
                report_syntax_error(r.getter_,
                                    "Fewer fields in a .tagfill. record than were in the .tagname (%d < %d)",
                                    fieldno, tagnos.k);
            fieldno = 0;
            r.retval = EQUALS_EQUALS_SUP;
            return;
        case COLUMNS_TO_DEFINE_SUPCASE:
            r.suptab = DEFINE_SUPTAB;
            fieldno = 0;
            dump();
            break;
        case STRICT_COLUMN_SUPCASE:
            if (!r.tagname)
                report_syntax_error(r.getter_, ".tagname. <tagname>=  missing the <tagname> entry");
            declare_column(r);
            break;
        case COLUMNS_TO_TAGFILL_SUPCASE:
            r.suptab = TAGFILL_SUPTAB;
            fieldno = 0;
            dump();
            break;
        case COLUMNS_AGAIN_SUPCASE:
            fieldno = 0;
            forget_tagnos();
            dump();
            break;
        case TAGNAME_EOF_SUPCASE:
            dump();
            r.retval = TAGNAME_EOF_SUP;
            return;
        case FREE_RECORDS_SUPCASE:
            r.suptab = FREE_TAGFILL_SUPTAB;
            fieldno = 0;
            dump();
            break;
        case FREE_FIELD_SUPCASE:
            if (r.tagname)
                note_fill(r, set_tagfill(r.tagname, r.tagfill));
            else {
                check_column_left(r);
                store_positional(r);
            }
            break;
        case FREE_COLUMNS_SUPCASE:
            r.suptab = FREE_TAGNAME_SUPTAB;
            forget_tagnos();
            dump();
            break;
        case FREE_COLUMN_SUPCASE:
            // A nameless field here would declare a column under an absent name: refused like the forced layout.
            if (!r.tagname)
                report_syntax_error(r.getter_, ".tagname. <tagname>=  missing the <tagname> entry");
            declare_column(r);
            break;
        default: FATAL("OOPS! Unknown SUPCASE= %d", action);
        }
    }
}
