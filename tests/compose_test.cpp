// Letters made from the pieces straight into an output buffer: the bytes, reports and exit status are those of
// the lines form_line makes, written as a DOS text stream writes them, for every size of buffer the composer may
// be handed (one line at a time and larger), with plain lines, references, values of several lines and pages,
// erased lines, lines near the store's limits and the lines it leaves to form_line.
#include "scanner/compose.h"

#include "scanner/c.h"
#include "scanner/form.h"
#include "scanner/tags.h"
#include "test_support.h"

#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

using testing_support::capture_stderr;
using testing_support::temp_file;

namespace {

// Every case is run with the values set as an address list's reader sets them (a plain short value is then copied
// as it stands) and as a .define. line sets them (every value is looked through).
class Compose : public ::testing::TestWithParam<bool> {
protected:
    static void set_tag(std::string_view name, std::string_view value) {
        if (GetParam()) testing_support::set_tag(name, value);
        else test_core::set_tag_defined(name, value);
    }
    void SetUp() override {
        testing_support::reset_scanner_state();
        set_tag("name", "Smith");
        set_tag("addr", "1 Main St\nTown");
        set_tag("page", "one\ftwo");
        set_tag("nest", "<name> Jr");
        set_tag("e", "");
        set_tag("blank", "   ");
        set_tag("trail", "a\nb  \"");
        set_tag("endnl", "x\n");
        set_tag("quoted", "q\n\"");
        set_tag("ctl", "\x01\t\x7f\xe9");
        set_tag("long", std::string(1100, 'L'));
        set_tag("wide", std::string(1000, 'W'));
        set_tag(std::string(1022, 'n'), "found");
        set_tag("lines", "first line\nsecond line that is longer than thirty-two bytes\n\nlast");
        set_tag("laterref", "a\nb <name> c");
        set_tag("laterff", "a\nbb\fc\n");
        set_tag("startnl", "\nafter");
        set_tag("w31", std::string(31, 'x'));
        set_tag("w32", std::string(32, 'y') + "\n" + std::string(17, 'z'));
        set_tag("s16", std::string(16, 's'));
        set_tag("s17", std::string(17, 't'));
        set_tag("ff16", std::string(15, 'f') + "\f");
        set_tag("lt16", std::string(8, 'l') + "<name>..");
        set_tag("nl1", "\n");
        set_tag("hi", "\x80\xff\x7f\x01 ");
        set_tag(std::string(40, 'm'), "v");
    }
    void TearDown() override { testing_support::reset_scanner_state(); }
};

struct letter_bytes {
    std::string out;
    std::string err;
    int status = 0;
    bool operator==(const letter_bytes&) const = default;
};

std::ostream& operator<<(std::ostream& s, const letter_bytes& b) {
    return s << "status " << b.status << "\nout [" << b.out << "]\nerr [" << b.err << "]";
}

// A line as a DOS text stream writes it.
void put_dos(std::string& out, std::string_view line) {
    for (char c : line) {
        if (c == '\n') out += '\r';
        out += c;
    }
}

// What writing the letter with write_letter gives: the bytes, the reports, the exit status, and where the store
// and the table stack were left (then put back for the next run).
letter_bytes run_letter(const std::function<void(std::string&)>& write_letter) {
    letter_bytes b;
    b.err = capture_stderr([&] { write_letter(b.out); }, &b.status);
    b.out += "|" + std::to_string(store.k) + "," + std::to_string(table_stack.k);
    store.k = 0;
    table_stack.k = 0;
    return b;
}

// The next line by form_line, written out; false at the letter's end.
bool line_by_form_line(letter_form& f, uint32_t* at, std::string& out) {
    std::string_view line;
    const int status = form_line(f, at, &line).status;
    put_dos(out, line);
    return status != 0;
}

letter_bytes by_lines(letter_form& f) {
    return run_letter([&](std::string& out) {
        uint32_t at = 0;
        for (int n = 0; n < 100000 && line_by_form_line(f, &at, out); ++n) {}
    });
}

// The letter composed into buffers of the given size, the lines it leaves made by form_line.
letter_bytes composed(letter_form& f, letter_plan& plan, size_t room) {
    return run_letter([&](std::string& out) {
        std::vector<char> buffer(room);
        uint32_t at = 0;
        for (int n = 0; n < 100000; ++n) {
            size_t written = 0;
            const compose_stop stop = form_compose(f, plan, &at, buffer.data(), room, &written);
            out.append(buffer.data(), written);
            if (stop == COMPOSE_DONE) break;
            if (stop == COMPOSE_SCAN && !line_by_form_line(f, &at, out)) break;
        }
    });
}

struct compose_case {
    const char* what;
    std::string letter;
};

void expect_same_bytes(const std::vector<compose_case>& cases) {
    for (const compose_case& c : cases) {
        SCOPED_TRACE(c.what);
        temp_file file(c.letter);
        letter_form f;
        {
            getter_ptr g(getter_open_file(file.path().c_str()));
            ASSERT_TRUE(form_build(f, g.get()));
        }
        letter_plan plan;
        plan_build(plan, f);
        const letter_bytes want = by_lines(f);
        for (size_t room : {COMPOSE_LINE_ROOM, COMPOSE_LINE_ROOM + 7, COMPOSE_LINE_ROOM + 300, 3 * COMPOSE_LINE_ROOM,
                            size_t{1} << 16}) {
            SCOPED_TRACE(room);
            EXPECT_EQ(composed(f, plan, room), want);
        }
    }
}

TEST_P(Compose, PlainLinesReferencesAndErasedLines) {
    expect_same_bytes({
        {"plain lines", "Dear sir,\n\nThank you.\n\nYours\n"},
        {"no final line end", "abc <name>"},
        {"empty template", ""},
        {"form feeds end lines", "page\fnext\f\fend\n"},
        {"references", "<name>, <NAME> and <nobody> or <>|<e>|<blank>|\n"},
        {"optional references", "Dear <nobody?>,\nNext <name?> <e?>|\n<nobody?>\n<nobody?>\nlast\n"},
        {"erase at the end", "ab <nobody?> x"},
        {"erase ends at a form feed", "<nobody?> x\fnext\n"},
        {"NUL and high bytes", std::string("a\0b <na\0me>\n\x80\xff\n", 16)},
        {"a reference whose value holds references", "x <nest> y\nnext\n"},
        {"escapes, comments, columns and dates", "a\\tb\\nc\n\\/ note\nab\\c10x\n\\D\nend <name>\n"},
    });
}

// A whole letter is made in steps (the fixed text between two references taken as one, over its line ends):
// erased lines before, between and after other lines, a line that starts with a reference after one that is
// erased or after a value of several lines, whole plain lines after a value of several lines, in buffers that hold
// the letter or only a part of it.
TEST_P(Compose, LettersMadeInSteps) {
    expect_same_bytes({
        {"a letter", "<name> <e> <nobody>\n<nobody?>\n    <addr>\n\nDear <name>,\n\nYour <name>\nends.\n\n"
                     "Yours,\n<addr>\n"},
        {"erased lines in turn", "<nobody?>\n<nobody?> x\n<name?>\n<nobody?>\n<name>\n"},
        {"an erase first and last", "<nobody?>\nmiddle\n\n<nobody?>"},
        {"a reference after an erased line", "a\n<nobody?>\n<name> b\n<nobody?>\n<addr>\n"},
        {"references after a value of several lines", "<addr><name>\n<addr>\n<name>\n<addr>\n\n\nend\n"},
        {"a reference with no name after erased lines", "<nobody?>\n<>\n<e?>\n<nest>\nx\n"},
        {"long fixed text between references", "<name>\n" + std::string(900, 'a') + "\n" + std::string(900, 'b') +
                                                   "\n<name>\n" + std::string(3000, 'c') + "\n<addr> <name>\n"},
        {"a fixed line that fills the store between references",
         "<name>\n" + std::string(1023, 'a') + "\\t\n<name>\n"},
        {"many letter lines in one step", [] {
             std::string many = "<name>\n";
             for (int i = 0; i < 400; ++i) many += "line " + std::to_string(i) + (i % 7 == 0 ? "\t\n" : "\n");
             return many + "<addr>\n";
         }()},
    });
}

TEST_P(Compose, ValuesOfSeveralLines) {
    expect_same_bytes({
        {"indented under the reference", "    <addr>\n"},
        {"text after the value", "  To: <addr> rest  \nnext\n"},
        {"after a tab and other bytes", "\tT~ \x01\x7f\xe9: <addr>\n"},
        {"indents of fifteen to seventeen bytes",
         "123456789012345<addr>\n\x1f ~\x7f\x80\x9f\xa0\xff abcdefg<addr>\n\t1234567890123456<addr>\n"},
        {"two on a line", "<addr> and <addr>.\n"},
        {"with a form feed", "See <page> here\n"},
        {"trimmed after the value", "[<trail>]\n<endnl>\n  <quoted>\n"},
        {"control bytes in the value", "<ctl> <ctl>\n"},
        {"at the end of the template", "  <addr>"},
        {"lines short, long and empty", "   <lines> end\n"},
        {"a reference in a later line", "  <laterref>\n"},
        {"a form feed in a later line", "  <laterff> x\n"},
        {"a line feed first", "ab <startnl>\n"},
        {"values around a text's least block", "<w31>|<w32>|\n <w32>\n"},
        {"values of sixteen bytes and either side", "<s16>|<s17>|<ff16>|<lt16>|<nl1>|<hi>|<e>\n<s16><s16>\n"},
    });
}

// Display columns (the Linux command line's UTF-8): a value of several lines under text that is not ASCII is left
// to form_line, and the letter is the same either way; with ASCII before it the composer writes it.
TEST_P(Compose, ValuesOfSeveralLinesUnderDisplayColumns) {
    struct display_columns_on {
        display_columns_on() { display_columns = true; }
        ~display_columns_on() { display_columns = false; }
    } on;
    expect_same_bytes({
        {"after accented, wide and combining text", "Zo\xc3\xab: <addr>\n\xe6\x97\xa5\xe6\x9c\xac <addr>\ne\xcc\x81 <addr>\n"},
        {"after ASCII and a tab", "\tTo: <addr> x\n"},
        {"columns after UTF-8", "\xe6\x97\xa5\xe6\x9c\xac\\c2|\\c10|Zo\xc3\xab\\c3|\n"},
        {"bytes that are not UTF-8", "\xe9\xff <addr>\n"},
    });
}

// A letter made again after the table's names have changed: each reference is found where its name is now (the
// slots found before are not trusted), and a name no longer there stands as written.
TEST_P(Compose, ReferencesFollowTheirNamesAfterTheTableChanges) {
    const std::string letter = "<name>|<addr>|<e?>x\n<nest> <blank>\n";
    temp_file file(letter);
    letter_form f;
    {
        getter_ptr g(getter_open_file(file.path().c_str()));
        ASSERT_TRUE(form_build(f, g.get()));
    }
    letter_plan plan;
    plan_build(plan, f);
    // What a form made afresh, which has found no slot yet, gives for the table as it is.
    const auto fresh = [&] {
        letter_form other;
        getter_ptr g(getter_open_file(file.path().c_str()));
        EXPECT_TRUE(form_build(other, g.get()));
        return by_lines(other);
    };
    EXPECT_EQ(composed(f, plan, COMPOSE_LINE_ROOM), fresh());
    const std::function<void()> changes[] = {
        [] {  // the same names in other slots
            testing_support::reset_scanner_state();
            set_tag("e", "E");
            set_tag("blank", "b");
            set_tag("addr", "2 High St\nCity");
            set_tag("nest", "n");
            set_tag("name", "Jones");
        },
        [] { set_tag("Name", "Case"); },  // a name written again in other letters, in its own slot
        [] {                               // the table emptied, then names that the letter does not use
            testing_support::reset_scanner_state();
            set_tag("other", "o");
        },
        [] {  // names back, in the slots of the first table
            testing_support::reset_scanner_state();
            set_tag("name", "Smith");
            set_tag("addr", "1 Main St\nTown");
        },
    };
    for (size_t k = 0; k < std::size(changes); ++k) {
        SCOPED_TRACE(k);
        changes[k]();
        EXPECT_EQ(composed(f, plan, COMPOSE_LINE_ROOM), fresh());
    }
}

// The first byte that is not plain at every place of a value, on either side of the sixteen-byte steps and past
// the text's least block, and a second one further on.
TEST_P(Compose, ValueBreaksAtEveryPlace) {
    for (const std::string stop : {"\n", "\f", "<name>"}) {
        for (size_t place = 0; place <= TEXT_BLOCK_MIN + 8; ++place) {
            SCOPED_TRACE(place);
            set_tag("at", std::string(place, 'p') + stop + std::string(place % 19, 'q') + "\nr");
            expect_same_bytes({{"a value that is not plain", "  <at>|\n"}});
        }
    }
}

TEST_P(Compose, LinesNearTheStoreLimits) {
    expect_same_bytes({
        {"value too long for the store", "x <long>\n"},
        {"value that nearly fills the store", std::string(20, 'a') + "<wide>\n"},
        {"value that fills the store", std::string(23, 'a') + "<wide>\n"},
        {"value of several lines that overflows", std::string(600, ' ') + "<addr>\n"},
        {"line too long for the store", std::string(1100, 'a') + "\n"},
        {"line just short of the store", std::string(1022, 'a') + "\n"},
        {"line that just fills the store", std::string(1023, 'a') + "\n"},
        {"text and a line end that fill the store", std::string(1000, 'a') + "<name>" + std::string(18, 'b') + "\n"},
        {"reference name that just fills the store", "<" + std::string(1023, 'n') + ">\n"},
        {"reference name just short of the store", "<" + std::string(1022, 'n') + ">\n"},
        {"an erase after text that fills the store", "<name>\n" + std::string(1030, 'a') + "<nobody?>\nnext\n"},
        {"an erase after a value and text near the store's end", "<name>" + std::string(1012, 'a') + "<nobody?>\n"},
        {"short values near the store's end", [] {
             std::string lines;
             for (size_t n = 980; n < 1024; n += 3) lines += "<name>" + std::string(n, 'a') + "<name><e>|\n";
             return lines;
         }()},
        {"a short value under a long name and a value of 31 bytes near the store's end", [] {
             std::string lines;
             for (size_t n = 966; n < 992; ++n) {
                 lines += "<name>" + std::string(n, 'a') + "<" + std::string(40, 'm') + ">\n";
                 lines += "<name>" + std::string(n, 'a') + "<w31>\n";
             }
             return lines;
         }()},
        {"more plain lines than a buffer holds", [] {
             std::string many;
             for (int i = 0; i < 3000; ++i) many += "line " + std::to_string(i) + "\n";
             return many + "<name>\n" + many;
         }()},
    });
}

INSTANTIATE_TEST_SUITE_P(Setters, Compose, ::testing::Values(true, false),
                         [](const ::testing::TestParamInfo<bool>& setter) {
                             return setter.param ? std::string("AsTheReader") : std::string("AsADefinition");
                         });

}  // namespace
