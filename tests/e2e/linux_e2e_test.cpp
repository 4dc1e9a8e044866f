// End-to-end: the Linux command line: which words choose it, Linux paths, letters alone on standard output as
// Unix text, the statuses 0/1/3/141, one letter per person, any number of wanted values, and its reports.
#include "merge_texts.h"

#include <gtest/gtest.h>

#include <map>
#include <string>
#include <vector>

namespace {

using e2e::merge_request;
using e2e::shell_request;

const std::string LETTER = "Dear <name>,\nyour code is <IDCode>.\n";
const std::string LIST = "IDCode = a1\nname = Ann\n==\nIDCode = b2\nname = Bob\n==\nIDCode = c3\nname = Cy\n==\n";
const std::map<std::string, std::string> FILES = {{"letter.txt", LETTER}, {"people.dat", LIST}};

std::string letter_for(const std::string& name, const std::string& code) {
    return "Dear " + name + ",\nyour code is " + code + ".\n";
}
const std::string ALL = letter_for("Ann", "a1") + letter_for("Bob", "b2") + letter_for("Cy", "c3");

// The words that choose the Linux command line, and Linux paths used exactly as written: "/", "-", blanks, dots
// and UTF-8. No prompt is asked (standard input is closed), standard error stays empty, the status is 0.
TEST(LinuxE2E, LinuxCommandLinesMergeWithTheirPathsAsWritten) {
    const std::map<std::string, std::string> files = {
        {"my letters/létter-1 (final).txt", LETTER}, {"lists/pe ople.dat", LIST}, {"letter.txt", LETTER},
        {"people.dat", LIST}, {"search.txt", ".pick. people.dat IDCode\n*\n"}};
    const char* const lines[] = {
        "-d 'lists/pe ople.dat' 'my letters/létter-1 (final).txt'",
        "--data='lists/pe ople.dat' './my letters/létter-1 (final).txt'",
        "'my letters/létter-1 (final).txt' --data 'lists/pe ople.dat'",
        "-- ./letter.txt search.txt",
        "./letter.txt search.txt",
        "letter.txt --data people.dat",
        "\"$PWD/letter.txt\" -d \"$PWD/people.dat\"",
        "-fd people.dat letter.txt --form-feed-",
    };
    for (const char* line : lines) {
        const std::string script = "exec \"$0\" " + std::string(line) + " <&-";
        e2e::run_result r = e2e::run(shell_request(script, "", files));
        if (std::string(line).ends_with("--form-feed-")) {
            EXPECT_EQ(r.status, 1) << line;
            EXPECT_EQ(r.err, "brimox: unknown option --form-feed-\nTry 'brimox --help' for more information.\n");
            continue;
        }
        EXPECT_EQ(r.status, 0) << line << "\n" << r.err;
        EXPECT_EQ(r.out, ALL) << line;
        EXPECT_EQ(r.err, "") << line;
    }
}

// Command lines that the option grammar reads stay its own, values that begin with a dash among them: the
// prompt, DOS text and the DOS form's report (the outputs the DOS form gave before the Linux form existed).
TEST(LinuxE2E, WhatTheOptionGrammarReadsStaysTheDosForm) {
    const struct {
        std::vector<std::string> words;
        std::string out;
    } cases[] = {
        {{"letter.txt", "/da=people.dat", "/to=", "-x"}, e2e::dos(e2e::not_found_out("IDCode", "-x"))},
        {{"letter.txt", "/da=people.dat", "/ta=", "--", "/to=a1"}, e2e::dos(e2e::not_found_out("--", "a1"))},
        {{"letter.txt", "/da=people.dat", "/to=a1", "/p", "-"}, e2e::dos(letter_for("Ann", "a1"))},
        {{"letter.txt", "/da=people.dat", "/to=a1", "/p", "--"}, e2e::dos(letter_for("Ann", "a1"))},
    };
    for (const auto& c : cases) {
        const std::string shown = ::testing::PrintToString(c.words);
        e2e::run_result r = e2e::run(merge_request(c.words, "\n", FILES));
        EXPECT_NE(r.err.find("Press ENTER    -- When ready to print first page"), std::string::npos) << shown;
        EXPECT_TRUE(r.err.ends_with(e2e::MERGE_COMPLETE)) << shown << r.err;
        EXPECT_EQ(r.out, c.out) << shown;
        EXPECT_EQ(r.status, 0) << shown;
    }
}

// The statuses: 0, 3 with one line for each value that found nobody, 1 with the system's reason, 141 when the
// reader of the letters goes away. A person that several values select gets one letter.
TEST(LinuxE2E, StatusesAndReports) {
    e2e::run_result r = e2e::run(merge_request({"-t", "a1", "--to=A*", "-t", "zz", "-t", "q?", "-d", "people.dat",
                                                "letter.txt"},
                                               "", FILES));
    EXPECT_EQ(r.status, 3);
    EXPECT_EQ(r.out, letter_for("Ann", "a1"));
    EXPECT_EQ(r.err, "brimox: no person whose IDCode matches zz\nbrimox: no person whose IDCode matches q?\n");

    r = e2e::run(merge_request({"-q", "-d", "people.dat", "-t", "zz", "letter.txt"}, "", FILES));
    EXPECT_EQ(r.status, 3);
    EXPECT_EQ(r.err, "brimox: no person whose IDCode matches zz\n");

    r = e2e::run(merge_request({"-d", "nowhere.dat", "letter.txt"}, "", FILES));
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.err, "brimox: cannot read 'nowhere.dat': No such file or directory\n");
    EXPECT_EQ(r.out, "");

    r = e2e::run(merge_request({"--", "letter.txt"}, "", FILES));
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.err, "brimox: no address list: give --data FILE, or a search file that names one\n"
                     "Try 'brimox --help' for more information.\n");

    std::string many;
    for (int i = 0; i < 20000; ++i) many += "IDCode = k" + std::to_string(i) + "\nname = N\n==\n";
    r = e2e::run(shell_request("{ \"$0\" -d many.dat letter.txt; echo $? >status; } | head -c 10 >/dev/null", "",
                               {{"letter.txt", LETTER}, {"many.dat", many}}));
    EXPECT_EQ(r.file("status"), "141\n") << r.err;
    EXPECT_EQ(r.err, "");
}

// A syntax error names the file, line and column in the Linux form, with the line and a caret under the place.
TEST(LinuxE2E, SyntaxErrorsTakeTheLinuxForm) {
    e2e::run_result r = e2e::run(merge_request({"-d", "bad.dat", "letter.txt"}, "",
                                               {{"letter.txt", LETTER}, {"bad.dat", "IDCode = a1\n== ==\nstray (\n"}}));
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.err.rfind("brimox: bad.dat:", 0), 0u) << r.err;
    EXPECT_NE(r.err.find(": error: "), std::string::npos) << r.err;
    EXPECT_NE(r.err.find("^\n"), std::string::npos) << r.err;
    EXPECT_EQ(r.err.find("FATAL ERROR"), std::string::npos) << r.err;
    EXPECT_EQ(r.err.find("at line "), std::string::npos) << r.err;
}

// Ten thousand exact values from a file, and values from standard input; wildcard values stay limited to 64.
TEST(LinuxE2E, ManyWantedValuesFromAFile) {
    std::string list, values = "# the customers chosen\n\n";
    std::string expected;
    for (int i = 0; i < 20000; ++i) {
        list += "IDCode = k" + std::to_string(i) + "\nname = P" + std::to_string(i) + "\n==\n";
        if (i % 2 == 0) {
            values += "K" + std::to_string(i) + "\n";
            expected += letter_for("P" + std::to_string(i), "k" + std::to_string(i));
        }
    }
    e2e::run_result r = e2e::run(merge_request({"--to-file=values.txt", "-d", "list.dat", "letter.txt"}, "",
                                               {{"letter.txt", LETTER}, {"list.dat", list}, {"values.txt", values}}));
    EXPECT_EQ(r.status, 0) << r.err.substr(0, 200);
    EXPECT_EQ(r.out, expected);

    r = e2e::run(merge_request({"-T", "-", "-d", "list.dat", "letter.txt"}, "k3\nk5\n",
                               {{"letter.txt", LETTER}, {"list.dat", list}}));
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(r.out, letter_for("P3", "k3") + letter_for("P5", "k5"));

    std::vector<std::string> words = {"-d", "list.dat", "letter.txt"};
    for (int i = 0; i < 65; ++i) words.push_back("--to=k" + std::to_string(i) + "*");
    r = e2e::run(merge_request(words, "", {{"letter.txt", LETTER}, {"list.dat", list}}));
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.err, "brimox: --to=k64*: at most 64 wanted values may hold * or ?\n"
                     "Try 'brimox --help' for more information.\n");

    r = e2e::run(merge_request({"-T", "-", "-d", "-", "letter.txt"}, "", FILES));
    EXPECT_EQ(r.status, 1);
    EXPECT_NE(r.err.find("can be read only once"), std::string::npos) << r.err;
}

// DOS text on request; a copy file in the same form; the DOS form's messages under --verbose.
TEST(LinuxE2E, DosTextCopyFilesAndVerboseMessages) {
    e2e::run_result r = e2e::run(merge_request({"-d", "people.dat", "-t", "b2", "-o", "copy.txt", "letter.txt"}, "", FILES));
    EXPECT_EQ(r.status, 0);
    EXPECT_EQ(r.file("copy.txt"), letter_for("Bob", "b2"));

    r = e2e::run(merge_request({"--dos-text", "-f", "-d", "people.dat", "-t", "b2", "-o", "copy.txt", "letter.txt"}, "",
                               FILES));
    EXPECT_EQ(r.status, 0);
    EXPECT_EQ(r.out, e2e::dos(letter_for("Bob", "b2")) + "\f");
    EXPECT_EQ(r.file("copy.txt"), e2e::dos(letter_for("Bob", "b2")) + "\f\x1a");

    r = e2e::run(merge_request({"-v", "-d", "people.dat", "-t", "b2", "letter.txt"}, "", FILES));
    EXPECT_EQ(r.status, 0);
    EXPECT_EQ(r.err, ".." + e2e::banner("b2") + "." + e2e::MERGE_COMPLETE);
}

// Unix text made straight into standard output's buffer (the composed letters) equals Unix text made line by line
// (the copy file's): values of several lines, columns, erased lines, form feeds, comments; and the DOS text of
// --dos-text is the same letters with CR LF.
TEST(LinuxE2E, UnixTextIsTheSameComposedAndLineByLine) {
    const std::string letter = "To: <name>\n    <addr>\nRef\\c10<IDCode>|\n<opt?> gone\nx \\/ a comment\n"
                               "page\fnext <name>\n<addr> tail\n";
    std::string list;
    for (int i = 0; i < 300; ++i)
        list += "IDCode = k" + std::to_string(i) + "\nname = N" + std::to_string(i) + "\naddr = \"1 Main St\\\n" +
                std::string(static_cast<size_t>(i % 7), ' ') + "Town " + std::to_string(i) + "\"\n" +
                (i % 3 == 0 ? "opt = here\n" : "opt =\n") + "==\n";
    const std::map<std::string, std::string> files = {{"letter.txt", letter}, {"list.dat", list}};
    e2e::run_result composed = e2e::run(merge_request({"-d", "list.dat", "letter.txt"}, "", files));
    e2e::run_result lines = e2e::run(merge_request({"-d", "list.dat", "-o", "copy.txt", "letter.txt"}, "", files));
    e2e::run_result dos = e2e::run(merge_request({"--dos-text", "-d", "list.dat", "letter.txt"}, "", files));
    ASSERT_EQ(composed.status, 0) << composed.err;
    EXPECT_EQ(composed.out.find('\r'), std::string::npos);
    EXPECT_NE(composed.out.find("1 Main St\n"), std::string::npos) << composed.out.substr(0, 300);
    EXPECT_EQ(lines.file("copy.txt"), composed.out);
    EXPECT_EQ(lines.out, composed.out);
    EXPECT_EQ(dos.out, e2e::dos(composed.out));
}

// --diag=FILE writes the trace to that file (DOS text, as "diagfile" is) and nothing to "diagfile"; --key names
// the key field over the search file's.
TEST(LinuxE2E, DiagnosticFileAndKeyField) {
    const std::map<std::string, std::string> files = {
        {"letter.txt", LETTER}, {"people.dat", LIST}, {"search.txt", ".pick. people.dat name\nBob\n"}};
    e2e::run_result r = e2e::run(merge_request({"--diag=my trace.txt", "letter.txt", "search.txt"}, "", files));
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(r.out, letter_for("Bob", "b2"));
    EXPECT_EQ(r.err, "");
    EXPECT_FALSE(r.has("diagfile"));
    const std::string trace = r.file("my trace.txt");
    EXPECT_NE(trace.find(".pick. datafile= people.dat pickname= name"), std::string::npos) << trace.substr(0, 300);
    EXPECT_EQ(trace.back(), '\x1a');

    r = e2e::run(merge_request({"-k", "IDCode", "-t", "c3", "letter.txt", "search.txt"}, "", files));
    EXPECT_EQ(r.status, 3);
    EXPECT_EQ(r.out, letter_for("Cy", "c3"));
    EXPECT_EQ(r.err, "brimox: no person whose IDCode matches Bob\n");

    // A key that holds a reference is matched as it resolves, among keys known plain.
    std::string list;
    for (const char* area : {"north", "south", "east", "west"})
        list += std::string("area = ") + area + "\nIDCode = <area>-7\nname = N" + area + "\n==\nIDCode = p" + area +
                "\nname = P" + area + "\n==\n";
    r = e2e::run(merge_request({"-d", "list.dat", "-t", "east-7", "-t", "pwest", "letter.txt"}, "",
                               {{"letter.txt", LETTER}, {"list.dat", list}}));
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(r.out, letter_for("Neast", "east-7") + letter_for("Pwest", "pwest"));
}

// On a terminal, a run that takes more than a second shows one line of progress, redrawn, and clears it at the
// end; the letters go to their file. (The list comes through a pipe with a pause in the middle.)
TEST(LinuxE2E, ALongRunShowsItsProgressOnATerminalAndClearsIt) {
    std::string first, second;
    for (int i = 0; i < 3000; ++i) first += "IDCode = a" + std::to_string(i) + "\nname = N\n==\n";
    for (int i = 0; i < 20000; ++i) second += "IDCode = b" + std::to_string(i) + "\nname = N\n==\n";
    e2e::scratch_dir dir;
    dir.write("letter.txt", LETTER);
    dir.write("first.dat", first);
    dir.write("second.dat", second);
    e2e::run_request request;
    request.program = "/bin/sh";
    request.args = {"-c", "{ cat first.dat; sleep 1.5; cat second.dat; } | \"$0\" -d - letter.txt > letters.txt",
                    e2e::binary()};
    request.dir = dir.path();
    e2e::pty_result r = e2e::run_on_pty(request, {});
    EXPECT_EQ(r.status, 0) << r.screen;
    EXPECT_NE(r.screen.find("\rbrimox: "), std::string::npos) << r.screen;
    EXPECT_NE(r.screen.find(" persons read, "), std::string::npos) << r.screen;
    EXPECT_TRUE(r.screen.ends_with("\r\033[K")) << r.screen;
    size_t letters = 0;
    const std::string out = dir.read("letters.txt");
    for (size_t at = out.find("Dear "); at != std::string::npos; at = out.find("Dear ", at + 1)) ++letters;
    EXPECT_EQ(letters, 23000u);
}

// Outputs onto inputs are refused in the Linux form too, in its own words, before anything is written.
TEST(LinuxE2E, OutputsOntoInputsAreRefused) {
    const struct {
        const char* line;
        std::string err;
    } cases[] = {
        {"\"$0\" -d people.dat letter.txt >> people.dat",
         "brimox: cannot write the letters to standard output: it is the address list 'people.dat'\n"},
        {"\"$0\" -d people.dat -o letter.txt letter.txt",
         "brimox: cannot write to 'letter.txt': it is the letter template 'letter.txt'\n"},
        {"\"$0\" -d people.dat --diag=people.dat letter.txt",
         "brimox: cannot write to 'people.dat': it is the address list 'people.dat'\n"},
    };
    for (const auto& c : cases) {
        e2e::run_result r = e2e::run(shell_request(std::string(c.line) + "; echo $? >status", "", FILES));
        EXPECT_EQ(r.file("status"), "1\n") << c.line;
        EXPECT_EQ(r.err, c.err) << c.line;
        for (const auto& [name, content] : FILES) EXPECT_EQ(r.file(name), content) << c.line << ": " << name;
    }
}

// --print=COMMAND: the command split as a shell splits it, run without a shell, the letters on its input.
TEST(LinuxE2E, PrintToACommandOfTheUsers) {
    const std::string spooler = "#!/bin/sh\nprintf '%s|' \"$@\" > args.txt\ncat > printed.txt\n";
    e2e::scratch_dir dir;
    dir.write("letter.txt", LETTER);
    dir.write("people.dat", LIST);
    dir.write("bin/myprint", spooler, 0755);
    e2e::run_request request = merge_request(
        {"--print=myprint -P 'office 2' \"a b\" $HOME", "-d", "people.dat", "-t", "c3", "letter.txt"}, "");
    request.dir = dir.path();
    request = e2e::with_only_env(request, {"PATH=" + dir.path() + "/bin:/usr/bin:/bin"});
    e2e::run_result r = e2e::run(request);
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(r.out, "");
    EXPECT_EQ(r.file("args.txt"), "-P|office 2|a b|$HOME|");
    EXPECT_EQ(r.file("printed.txt"), letter_for("Cy", "c3"));

    request.args[0] = "--print=myprint 'unclosed";
    r = e2e::run(request);
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.err, "brimox: --print: unclosed ' in the command\nTry 'brimox --help' for more information.\n");
}

// --confirm asks at the terminal; with the list on standard input and no terminal it says so, status 1.
TEST(LinuxE2E, ConfirmAsksOnlyWhenAskedAndNeedsATerminalForIt) {
    e2e::run_result r = e2e::run(merge_request({"--confirm", "-d", "people.dat", "-t", "a1", "letter.txt"}, "\n", FILES));
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_NE(r.err.find("Press ENTER    -- When ready to print first page"), std::string::npos) << r.err;
    EXPECT_EQ(r.out, letter_for("Ann", "a1"));

    // The tests run without a controlling terminal (setsid), as a cron job does.
    r = e2e::run(shell_request("exec setsid -w \"$0\" --confirm -d - letter.txt < people.dat", "", FILES));
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.err.rfind("brimox: --confirm and --wait ask at the terminal, and there is none", 0), 0u) << r.err;

    // A prompt in the letter, with the list on standard input: said, not read from the list.
    r = e2e::run(shell_request("exec setsid -w \"$0\" -d - asks.txt < people.dat", "",
                               {{"asks.txt", "Name: \\P Your name? \n"}, {"people.dat", LIST}}));
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.err, "brimox: the letter asks at the terminal (\\P), and there is none: standard input carries data\n");
    EXPECT_EQ(r.out, "");
}

}  // namespace
