// End-to-end: letters as PDF (--pdf, --pdf-dir and the layout options), read back with poppler's tools: pages,
// paper and metadata, the text of each page, where the columns fall on a rendered page, reproducible bytes, and
// the errors that leave no file behind.
#include "merge_texts.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <map>
#include <sstream>
#include <string>
#include <vector>

namespace {

using e2e::merge_request;
using e2e::shell_request;

const std::string LIST = "IDCode = a1\nname = Ann\n==\nIDCode = b2\nname = Bob\n==\nIDCode = c3\nname = Cy\n==\n";

#if BRIMOX_HAVE_PDF

// What a poppler tool prints for the file in the run's folder ("" and a failure when it cannot).
std::string tool(const e2e::run_result& r, const std::string& command) {
    const std::string line = "cd '" + r.dir + "' && " + command + " 2>&1";
    std::FILE* p = ::popen(line.c_str(), "r");
    if (!p) return "";
    std::string out;
    char buffer[4096];
    for (size_t n; (n = std::fread(buffer, 1, sizeof buffer, p)) > 0;) out.append(buffer, n);
    EXPECT_EQ(::pclose(p), 0) << command << "\n" << out;
    return out;
}

// One field of pdfinfo's report ("" when it has none).
std::string info(const e2e::run_result& r, const std::string& file, const std::string& field) {
    std::istringstream lines(tool(r, "pdfinfo -isodates '" + file + "'"));
    for (std::string line; std::getline(lines, line);)
        if (line.rfind(field + ":", 0) == 0) {
            const size_t value = line.find_first_not_of(' ', field.size() + 1);
            return value == std::string::npos ? "" : line.substr(value);
        }
    return "";
}

// Text as pdftotext -raw gives it back: lines without their leading blanks and with runs of blanks made one, empty
// lines left out.
std::string collapsed(const std::string& text) {
    std::string out, line;
    std::istringstream lines(text);
    while (std::getline(lines, line)) {
        std::string made;
        for (char c : line) {
            if (c == '\f') continue;  // the end of the page
            if (c == '\t') c = ' ';
            if (c == ' ' && (made.empty() || made.back() == ' ')) continue;
            made += c;
        }
        while (!made.empty() && made.back() == ' ') made.pop_back();
        if (!made.empty()) out += made + "\n";
    }
    return out;
}

// The text of each page of the file, collapsed.
std::vector<std::string> page_texts(const e2e::run_result& r, const std::string& file) {
    std::vector<std::string> pages;
    const int n = std::stoi(info(r, file, "Pages"));
    for (int i = 1; i <= n; ++i)
        pages.push_back(collapsed(tool(r, "pdftotext -raw -f " + std::to_string(i) + " -l " + std::to_string(i) +
                                              " '" + file + "' -")));
    return pages;
}

// The files of the run's folder but the ones it was given.
std::vector<std::string> new_files(const e2e::run_result& r, const std::map<std::string, std::string>& given) {
    std::vector<std::string> names;
    for (const auto& [name, content] : r.files)
        if (!given.count(name)) names.push_back(name);
    return names;
}

// One PDF for the run: a page for each letter, a long letter going on to the next page, a form feed starting one,
// the letters' text on each page as the letters hold it, A4, the metadata, nothing on standard output.
TEST(PdfE2E, OneDocumentHoldsEveryLetterFromAPageOfItsOwn) {
    std::string long_letter;
    for (int i = 1; i <= 70; ++i) long_letter += "line " + std::to_string(i) + " for <name>\n";
    const std::map<std::string, std::string> files = {
        {"short.txt", "Dear <name>,\n\tyour code:\t<IDCode>.\nΕλληνικά, кириллица, çà ü ß.\nbefore\fafter\n"},
        {"long.txt", long_letter}, {"people.dat", LIST}};
    e2e::run_result r = e2e::run(merge_request({"-d", "people.dat", "--pdf=all.pdf", "-t", "a1", "-t", "b2",
                                                "short.txt"}, "", files));
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(r.out, "");
    EXPECT_EQ(r.err, "");
    EXPECT_EQ(new_files(r, files), std::vector<std::string>{"all.pdf"});
    EXPECT_EQ(info(r, "all.pdf", "Title"), "short.txt");
    EXPECT_EQ(info(r, "all.pdf", "Author"), "");
    EXPECT_EQ(info(r, "all.pdf", "Creator"), "brimox");
    EXPECT_EQ(info(r, "all.pdf", "Page size"), "595.276 x 841.89 pts (A4)");
    const std::string head = "Dear Ann,\nyour code: a1.\nΕλληνικά, кириллица, çà ü ß.\nbefore\n";
    EXPECT_EQ(page_texts(r, "all.pdf"), (std::vector<std::string>{head, "after\n", collapsed(
        "Dear Bob,\nyour code: b2.\nΕλληνικά, кириллица, çà ü ß.\nbefore\n"), "after\n"}));

    r = e2e::run(merge_request({"-d", "people.dat", "--pdf", "long.pdf", "-f", "long.txt"}, "", files));
    EXPECT_EQ(r.status, 0) << r.err;
    const std::vector<std::string> pages = page_texts(r, "long.pdf");
    ASSERT_EQ(pages.size(), 6u);  // 70 lines: a full page and a part of one for each person; -f adds no page
    for (size_t person = 0; person < 3; ++person) {
        const char* name = person == 0 ? "Ann" : person == 1 ? "Bob" : "Cy";
        std::string expected;
        for (int i = 1; i <= 70; ++i) expected += "line " + std::to_string(i) + " for " + name + "\n";
        EXPECT_EQ(pages[2 * person] + pages[2 * person + 1], expected) << name;
        EXPECT_GT(pages[2 * person].size(), pages[2 * person + 1].size()) << name;
    }
}

// A line wider than the page is wrapped under its own indentation, nothing cut, and reported once for the run.
TEST(PdfE2E, WideLinesAreWrappedAndReportedOnce) {
    std::string wide = "    ";
    for (int i = 0; i < 40; ++i) wide += "w" + std::to_string(i) + " ";
    wide += "end";
    const std::map<std::string, std::string> files = {{"letter.txt", "<name>\n" + wide + "\n" + wide + "\n"},
                                                      {"people.dat", LIST}};
    e2e::run_result r = e2e::run(merge_request({"-d", "people.dat", "--pdf=w.pdf", "letter.txt"}, "", files));
    EXPECT_EQ(r.status, 0);
    EXPECT_EQ(r.err, "brimox: warning: 6 lines wider than the page (72 columns) were wrapped (the widest: " +
                         std::to_string(wide.size()) + " columns)\n");
    e2e::run_result both = e2e::run(merge_request({"-d", "people.dat", "--pdf=w.pdf", "--pdf-dir=.", "letter.txt"}, "",
                                                  files));
    EXPECT_EQ(both.status, 0);
    EXPECT_EQ(both.err, r.err);  // once for the run, not once for each kind of PDF
    const std::vector<std::string> pages = page_texts(r, "w.pdf");
    ASSERT_EQ(pages.size(), 3u);
    // The words run on across the wrapped rows: collapsed, the rows give the line back but for the breaks.
    std::string text = pages[0];
    EXPECT_EQ(text.rfind("Ann\nw0 w1 ", 0), 0u) << text;
    std::string joined;
    for (char c : text.substr(4)) joined += c == '\n' ? ' ' : c;
    EXPECT_NE(joined.find("w38 w39 end"), std::string::npos) << text;
    // Rows break between words: every word comes back whole.
    std::istringstream words(joined);
    std::string word;
    for (int i = 0; words >> word; ++i) {
        const std::string want = i == 40 ? "end" : "w" + std::to_string(i % 41);
        if (i > 40) break;
        EXPECT_EQ(word, want) << text;
    }
    EXPECT_GE(std::count(text.begin(), text.end(), '\n'), 7);
}

// The layout's columns on a rendered page: a character's column is where blanks, a tab or UTF-8 text before it
// put it, at the margin's distance from the edge.
TEST(PdfE2E, CharactersFallInTheirColumnsOnThePage) {
    const std::map<std::string, std::string> files = {
        {"letter.txt", "X\n          X\n\tX\nЖЖЖЖЖЖЖЖЖЖX\n"}, {"people.dat", "IDCode = a1\n==\n"}};
    e2e::run_result r = e2e::run(merge_request({"-d", "people.dat", "--pdf=c.pdf", "--margin=10", "letter.txt"}, "",
                                               files));
    ASSERT_EQ(r.status, 0) << r.err;
    tool(r, "pdftoppm -gray -r 144 -f 1 -l 1 -singlefile c.pdf page");
    const std::string pgm = r.dir + "/page.pgm";
    std::FILE* f = std::fopen(pgm.c_str(), "rb");
    ASSERT_TRUE(f);
    int width = 0, height = 0, depth = 0;
    ASSERT_EQ(std::fscanf(f, "P5 %d %d %d", &width, &height, &depth), 3);
    std::fgetc(f);
    std::vector<unsigned char> pixels(static_cast<size_t>(width) * static_cast<size_t>(height));
    ASSERT_EQ(std::fread(pixels.data(), 1, pixels.size(), f), pixels.size());
    std::fclose(f);
    // Bands of rows with ink, one for each line; the rightmost ink of each band (its X).
    std::vector<int> rightmost;
    bool in_band = false;
    for (int y = 0; y < height; ++y) {
        int right = -1;
        for (int x = 0; x < width; ++x)
            if (pixels[static_cast<size_t>(y) * static_cast<size_t>(width) + static_cast<size_t>(x)] < 128) right = x;
        if (right >= 0 && !in_band) rightmost.push_back(right);
        if (right >= 0 && right > rightmost.back()) rightmost.back() = right;
        in_band = right >= 0;
    }
    ASSERT_EQ(rightmost.size(), 4u);
    const double cell = (rightmost[1] - rightmost[0]) / 10.0;  // pixels a column
    EXPECT_NEAR(cell, 0.6021 * 11 * 2, 0.3);                  // DejaVu Sans Mono's advance at 11 points, 144 dpi
    EXPECT_NEAR(rightmost[2] - rightmost[0], 8 * cell, 1.5);  // a tab: to column 8
    EXPECT_NEAR(rightmost[3], rightmost[1], 1.5);             // ten Cyrillic letters are ten columns
    EXPECT_GT(rightmost[0], 10 / 25.4 * 144);                 // the margin, then the X's own cell
    EXPECT_LT(rightmost[0], 10 / 25.4 * 144 + cell + 1);
}

// A line with a character that the font lacks goes through pango, which draws it from another font or as a
// box; the rest of the line and the lines around it come out as ever, and invalid UTF-8 (taken as bytes under
// --bytes) is shown, not fatal.
TEST(PdfE2E, CharactersTheFontLacksKeepTheirLine) {
    const std::map<std::string, std::string> files = {
        {"letter.txt", "first <name>\nab \xe6\x97\xa5 cd\nbad \xff byte\nlast\n"}, {"people.dat", LIST}};
    e2e::run_result r = e2e::run(merge_request(
        {"--bytes", "-d", "people.dat", "-t", "a1", "--pdf=f.pdf", "letter.txt"}, "", files));
    ASSERT_EQ(r.status, 0) << r.err;
    const std::vector<std::string> pages = page_texts(r, "f.pdf");
    ASSERT_EQ(pages.size(), 1u);
    EXPECT_EQ(pages[0].rfind("first Ann\nab ", 0), 0u) << pages[0];
    EXPECT_NE(pages[0].find(" cd\nbad "), std::string::npos) << pages[0];
    EXPECT_TRUE(pages[0].ends_with(" byte\nlast\n")) << pages[0];

    // The invalid byte in the word that a wrap moves down to the next row: shown there, nothing said but the wrap.
    std::string wide = "    ";
    for (int i = 0; i < 14; ++i) wide += "word ";
    r = e2e::run(merge_request({"--bytes", "-d", "people.dat", "-t", "a1", "--pdf=f.pdf", "wide.txt"}, "",
                               {{"wide.txt", wide + "b\xff" "d end\n"}, {"people.dat", LIST}}));
    ASSERT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(r.err, "brimox: warning: 1 line wider than the page (72 columns) was wrapped (the widest: 81 columns)\n");
    std::string rows = collapsed(wide.substr(0, wide.size() - 5));  // the last word goes down with the rest
    EXPECT_EQ(page_texts(r, "f.pdf"), std::vector<std::string>{rows + "word b\xef\xbf\xbd" "d end\n"});
}

// The same run with SOURCE_DATE_EPOCH gives the same bytes, dated then.
TEST(PdfE2E, SourceDateEpochMakesTheSameBytes) {
    const std::map<std::string, std::string> files = {{"letter.txt", "Dear <name>, Ελληνικά\n"}, {"people.dat", LIST}};
    e2e::run_request request = merge_request({"-d", "people.dat", "--pdf=r.pdf", "letter.txt"}, "", files);
    request.env = {"SOURCE_DATE_EPOCH=1700000000"};
    e2e::run_result first = e2e::run(request);
    e2e::run_result second = e2e::run(request);
    ASSERT_EQ(first.status, 0) << first.err;
    ASSERT_EQ(second.status, 0) << second.err;
    EXPECT_FALSE(first.file("r.pdf").empty());
    EXPECT_EQ(first.file("r.pdf"), second.file("r.pdf"));
    EXPECT_EQ(info(first, "r.pdf", "CreationDate"), "2023-11-14T22:13:20Z");

    request.env = {"SOURCE_DATE_EPOCH=soon"};
    e2e::run_result bad = e2e::run(request);
    EXPECT_EQ(bad.status, 1);
    EXPECT_EQ(bad.err, "brimox: SOURCE_DATE_EPOCH=soon: not a number of seconds since 1970\n");
    EXPECT_FALSE(bad.has("r.pdf"));
}

// Errors: a clear message, status 1, and no PDF (nor a temporary file) left; a PDF there before stays as it was.
TEST(PdfE2E, FailuresLeaveNoPartialFile) {
    std::string long_letter;
    for (int i = 0; i < 2000; ++i) long_letter += "line " + std::to_string(i) + " for <name> of the many lines\n";
    const std::map<std::string, std::string> files = {
        {"letter.txt", "Dear <name>\n"}, {"long.txt", long_letter}, {"people.dat", LIST}, {"old.pdf", "before"}};
    const struct {
        std::vector<std::string> words;
        std::string err;
    } cases[] = {
        {{"--font=No Such Font"}, "brimox: no font named 'No Such Font' is installed (fc-list lists them)\n"},
        {{"--font=DejaVu Sans"}, "brimox: the font 'DejaVu Sans' is not monospaced: letters are laid out in fixed "
                                 "columns\n"},
        {{"--margin=100"}, "brimox: the margins leave no room for the letters on the page (at most 4 columns and 21 "
                           "lines)\n"},
        {{"--pdf=nowhere/x.pdf"}, "brimox: cannot write 'nowhere/x.pdf': No such file or directory\n"},
        {{"--pdf=letter.txt"}, ""},
    };
    for (const auto& c : cases) {
        std::vector<std::string> words = {"-d", "people.dat", "--pdf=old.pdf"};
        words.insert(words.end(), c.words.begin(), c.words.end());
        words.push_back("letter.txt");
        e2e::run_result r = e2e::run(merge_request(words, "", files));
        const std::string shown = ::testing::PrintToString(c.words);
        EXPECT_EQ(r.status, 1) << shown;
        if (!c.err.empty()) EXPECT_EQ(r.err, c.err) << shown;
        else EXPECT_NE(r.err.find("letter.txt"), std::string::npos) << r.err;
        EXPECT_EQ(new_files(r, files), std::vector<std::string>{}) << shown;
        EXPECT_EQ(r.file("old.pdf"), "before") << shown;
        EXPECT_EQ(r.file("letter.txt"), "Dear <name>\n") << shown;
    }
    // A file that cannot grow (a full disk, a size limit): the write fails, the old file stays.
    e2e::run_result r = e2e::run(shell_request("ulimit -f 16; trap '' XFSZ; exec \"$0\" -d people.dat --pdf=old.pdf "
                                               "long.txt", "", files));
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.err, "brimox: cannot write 'old.pdf': File too large\n");
    EXPECT_EQ(new_files(r, files), std::vector<std::string>{});
    EXPECT_EQ(r.file("old.pdf"), "before");
}

// A signal that ends the run while a PDF is being written leaves no temporary file, and no PDF.
TEST(PdfE2E, ASignalLeavesNoTemporaryFile) {
    std::string many;
    for (int i = 0; i < 40000; ++i) many += "IDCode = k" + std::to_string(i) + "\nname = N" + std::to_string(i) + "\n==\n";
    const std::map<std::string, std::string> files = {{"letter.txt", "Dear <name>,\nyour code is <IDCode>.\n"},
                                                      {"many.dat", many}};
    e2e::run_result r = e2e::run(shell_request(
        "\"$0\" -d many.dat --pdf=x.pdf letter.txt & sleep 0.5; ls x.pdf.* >seen 2>/dev/null; kill -TERM $!; wait $!; "
        "echo $? >status", "", files));
    EXPECT_EQ(r.file("status"), "143\n") << r.err;
    EXPECT_EQ(r.file("seen").rfind("x.pdf.", 0), 0u) << "the run was over before the signal";
    EXPECT_EQ(new_files(r, files), (std::vector<std::string>{"seen", "status"}));
}

// One PDF a person, named by the key value; keys that cannot name a file are refused naming the person, and a
// value met again stops the run naming both. A person without a key value (person 4) gets no letter at all.
TEST(PdfE2E, OneDocumentForEachPerson) {
    const std::map<std::string, std::string> files = {
        {"letter.txt", "Dear <name>, <IDCode>\n"}, {"people.dat", LIST}, {"out/.keep", ""},
        {"odd.dat", "IDCode = a1\nname = Ann\n==\nIDCode = .hidden\nname = Dot\n==\nIDCode = x/y\nname = Sl\n==\n"
                    "name = None\nIDCode =\n==\nIDCode = b2\nname = Bob\n==\nIDCode = a1\nname = Again\n==\n"
                    "IDCode = c3\nname = Cy\n==\n"}};
    e2e::run_result r = e2e::run(merge_request({"-d", "people.dat", "--pdf-dir=out", "letter.txt"}, "", files));
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(r.out, "");
    EXPECT_EQ(new_files(r, files), (std::vector<std::string>{"out/a1.pdf", "out/b2.pdf", "out/c3.pdf"}));
    EXPECT_EQ(page_texts(r, "out/b2.pdf"), std::vector<std::string>{"Dear Bob, b2\n"});

    r = e2e::run(merge_request({"-d", "odd.dat", "--pdf-dir=out", "letter.txt"}, "", files));
    EXPECT_EQ(r.status, 1);
    const std::string refused = "which cannot name a file (empty, with a '/', or beginning with '.'): no PDF for "
                                "this person\n";
    EXPECT_EQ(r.err, "brimox: --pdf-dir: person 2 of odd.dat has the IDCode '.hidden', " + refused +
                         "brimox: --pdf-dir: person 3 of odd.dat has the IDCode 'x/y', " + refused +
                         "brimox: --pdf-dir: persons 1 and 6 of odd.dat share the IDCode 'a1': they cannot share "
                         "the file 'out/a1.pdf'\n");
    EXPECT_EQ(new_files(r, files), (std::vector<std::string>{"out/a1.pdf", "out/b2.pdf"}));
    EXPECT_EQ(page_texts(r, "out/a1.pdf"), std::vector<std::string>{"Dear Ann, a1\n"});

    r = e2e::run(merge_request({"-d", "people.dat", "--pdf-dir=missing", "letter.txt"}, "", files));
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.err, "brimox: --pdf-dir: cannot use 'missing': No such file or directory\n");
}

// The paper, the font and its size, and the usage errors of the layout options.
TEST(PdfE2E, LayoutOptions) {
    const std::map<std::string, std::string> files = {{"letter.txt", "Dear <name>\n"}, {"people.dat", LIST}};
    e2e::run_result r = e2e::run(merge_request({"-d", "people.dat", "--pdf=l.pdf", "--paper=letter",
                                                "--font=dejavu sans mono", "--font-size=20", "letter.txt"}, "", files));
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(info(r, "l.pdf", "Page size"), "612 x 792 pts (letter)");
    EXPECT_NE(tool(r, "pdffonts l.pdf").find("DejaVuSansMono"), std::string::npos);
    const struct {
        std::vector<std::string> words;
        std::string err;
    } usage[] = {
        {{"--pdf=x.pdf", "--paper=a5"}, "--paper=a5: the paper is a4 or letter"},
        {{"--pdf=x.pdf", "--font-size=big"}, "--font-size=big: the size is a number of points from 4 to 72"},
        {{"--pdf=x.pdf", "--font-size=100"}, "--font-size=100: the size is a number of points from 4 to 72"},
        {{"--pdf=x.pdf", "--margin=-1"}, "--margin=-1: the margin is a number of millimetres from 0 to 100"},
        {{"--margin=10"}, "--paper, --font, --font-size and --margin lay out PDF: give --pdf or --pdf-dir"},
    };
    for (const auto& c : usage) {
        std::vector<std::string> words = {"-d", "people.dat"};
        words.insert(words.end(), c.words.begin(), c.words.end());
        words.push_back("letter.txt");
        r = e2e::run(merge_request(words, "", files));
        EXPECT_EQ(r.status, 1) << c.err;
        EXPECT_EQ(r.err, "brimox: " + c.err + "\nTry 'brimox --help' for more information.\n");
        EXPECT_FALSE(r.has("x.pdf"));
    }
    // No letter at all: no PDF either, and the run says so.
    r = e2e::run(merge_request({"-d", "people.dat", "--pdf=none.pdf", "-t", "zz", "letter.txt"}, "", files));
    EXPECT_EQ(r.status, 3);
    EXPECT_EQ(r.err, "brimox: no letter was written, so no PDF either: 'none.pdf' is not written\n"
                     "brimox: no person whose IDCode matches zz\n");
    EXPECT_EQ(new_files(r, files), std::vector<std::string>{});
}

#else

TEST(PdfE2E, WithoutPdfSupportTheOptionsSaySo) {
    e2e::run_result r = e2e::run(merge_request({"-d", "people.dat", "--pdf=x.pdf", "letter.txt"}, "",
                                               {{"letter.txt", "Dear <name>\n"}, {"people.dat", LIST}}));
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.err, "brimox: PDF support was not built into this brimox (cairo and pango were missing, or "
                     "-DBRIMOX_PDF=OFF): --pdf and --pdf-dir cannot be used\n");
    EXPECT_FALSE(r.has("x.pdf"));
}

#endif

}  // namespace
