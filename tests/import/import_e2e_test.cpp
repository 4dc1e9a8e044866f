// End-to-end: brimox-import run from outside, its output, its refusals with their messages and status, and the
// bundled example list converted from CSV merging exactly as the hand-written list does.
#include "e2e/harness.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <csignal>
#include <cstring>
#include <fcntl.h>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>

namespace {

// Runs the built importer with the given arguments, files (name to content) and standard input,
// and returns its status, output and messages for the tests to compare whole. Tests that need a
// redirection or a pipe between commands build their own request around a shell, and those that
// signal a running conversion go through start_conversion instead. Several expected texts are
// shared: LIST is what different spellings of the same two people must all convert to, and USAGE
// is compared both as help and as the tail of an error.
e2e::run_result import(std::vector<std::string> args, std::map<std::string, std::string> files = {},
                       std::string input = "") {
    e2e::run_request request;
    request.program = BRIMOX_IMPORT_BINARY;
    request.args = std::move(args);
    request.files = std::move(files);
    request.input = std::move(input);
    return e2e::run(request);
}

// Reads in binary mode, so the bytes reach the tests unchanged. A file that cannot be opened comes
// back as an empty string, so callers need a check of their own that real content was there.
std::string source_file(const std::string& name) {
    std::ifstream in(e2e::source_dir() + "/" + name, std::ios::binary);
    std::ostringstream s;
    s << in.rdbuf();
    return s.str();
}

// Compared byte for byte, on standard output for --help and after the message on standard error
// for a usage error, so a change to the program's help text has to be made here too.
const char* const USAGE =
    "usage: brimox-import [--tsv | --csv] [--key NAME] FILE [-o OUT]\n"
    "  Writes the CSV or TSV file FILE (- for standard input) as an address list on standard output or in OUT.\n"
    "  --csv, --tsv   the format (default: TSV for a name ending in .tsv or .tab, CSV otherwise)\n"
    "  --key NAME     check that column NAME exists and that its keys are not empty (repeats are warned of)\n"
    "  -o OUT, --output=OUT\n"
    "                 write the list to OUT (replaced only when the whole file converted; - for standard output)\n"
    "  -h, --help     show this text\n"
    "  --version      show the version\n";

// Shows how values are written: a leading blank is kept by a quote before it, a line break inside
// a cell becomes a backslash at the line's end, an empty cell is a bare "=", and a value that ends
// in a quote gets one more, so a,b" is written a,b"". Each person ends with "==".
const char* const LIST =
    ".tagname.\nIDCode =\nfirst_name =\naddress =\n.tagfill.\n"
    "= 1\n= Ann\n= \" 1 Main St\\\nTown\n==\n"
    "= 2\n=\n= a,b\"\"\n==\n";

TEST(ImportE2E, WritesTheListOnStandardOutput) {
    // One input with a byte order mark, CRLF row ends, a line break inside a quoted cell, an empty
    // cell and a doubled quote. The mark must not become part of the first column's name, or
    // IDCode would be reported as renamed.
    const std::string csv = "\xEF\xBB\xBFIDCode,first name,address\r\n1,Ann,\" 1 Main St\nTown\"\r\n2,,\"a,b\"\"\"\r\n";
    // A renaming is only information: it goes to standard error, and the status stays 0.
    const std::string renamed = "brimox-import: column 2 'first name' is the field first_name\n";
    e2e::run_result r = import({"people.csv"}, {{"people.csv", csv}});
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(r.err, renamed);
    EXPECT_EQ(r.out, LIST);
    // the same from standard input, and as TSV by option or by the name
    r = import({"-"}, {}, csv);
    EXPECT_EQ(r.out, LIST);
    // The same people with tabs and plain LF row ends. Quoted cells work in TSV too, while the
    // quote in the unquoted a,b" is taken as it stands.
    const std::string tsv = "IDCode\tfirst name\taddress\n1\tAnn\t\" 1 Main St\nTown\"\n2\t\ta,b\"\n";
    // The upper-case ending shows that the format is chosen from the name without regard to letter
    // case.
    for (const char* name : {"people.tsv", "people.TAB"}) {
        r = import({name}, {{name, tsv}});
        EXPECT_EQ(r.status, 0) << r.err;
        EXPECT_EQ(r.out, LIST) << name;
    }
    // Standard input has no name to judge the format by, so the option is needed here; "-o -" is
    // standard output spelled out.
    r = import({"--tsv", "-", "-o", "-"}, {}, tsv);
    EXPECT_EQ(r.out, LIST);
    // a TSV file read as CSV is one column, and the header tells of it
    r = import({"--csv", "x.tsv"}, {{"x.tsv", "a\tb\n1\t2\n"}});
    EXPECT_EQ(r.status, 0);
    EXPECT_EQ(r.err, "brimox-import: column 1 'a\\x09b' is the field a_b\n");
    EXPECT_EQ(r.out, ".tagname.\na_b =\n.tagfill.\n= 1\t2\n==\n");
}

// Headers that are no tag names become the nearest ones, each renaming told once, and a letter takes the fields
// by their new names; two headers that come to the same name are refused.
TEST(ImportE2E, HeadersAreMappedToTagNames) {
    // The literals are split after some hex escapes because a following "e" or "b" would otherwise
    // be read as a further hex digit. The headers cover surrounding blanks, an accented letter,
    // characters without a plain equivalent, a final "?", a byte that is not UTF-8 and an
    // invisible direction mark.
    const std::string csv = "IDCode, Pr\xC3\xA9nom ,e-mail address,Stra\xC3\x9F" "e,\xE5\x90\x8D\xE5\x89\x8D,Paid?,"
                            "a\xFF\xE2\x80\xAE" "b\n"
                            "1,Zo\xC3\xAB,z@x.org,Hauptstra\xC3\x9F" "e 1,x,yes,y\n";
    // The key is given as the header is written in the file, without its surrounding blanks, and
    // still finds the column that is now called Prenom.
    e2e::run_result r = import({"in.csv", "--key", "Pr\xC3\xA9nom"}, {{"in.csv", csv}});
    EXPECT_EQ(r.status, 0) << r.err;
    // The message quotes the header as it was read, blanks included, but writes the invalid byte
    // and the direction mark as \x escapes. Replacement goes by character, not by byte: the
    // two-byte letter in column 4 gives one "_", and the two three-byte characters of column 5
    // give "__".
    EXPECT_EQ(r.err, "brimox-import: column 2 ' Pr\xC3\xA9nom ' is the field Prenom\n"
                     "brimox-import: column 3 'e-mail address' is the field e-mail_address\n"
                     "brimox-import: column 4 'Stra\xC3\x9F" "e' is the field Stra_e\n"
                     "brimox-import: column 5 '\xE5\x90\x8D\xE5\x89\x8D' is the field __\n"
                     "brimox-import: column 6 'Paid?' is the field Paid_\n"
                     "brimox-import: column 7 'a\\xff\\xe2\\x80\\xaeb' is the field a__b\n");
    const std::string list = ".tagname.\nIDCode =\nPrenom =\ne-mail_address =\nStra_e =\n__ =\nPaid_ =\na__b =\n"
                             ".tagfill.\n= 1\n= Zo\xC3\xAB\n= z@x.org\n= Hauptstra\xC3\x9F" "e 1\n= x\n= yes\n= y\n==\n";
    EXPECT_EQ(r.out, list);
    // The second half feeds the expected list to a merge, to show that the new names really work
    // as tags in a letter; /to=1 picks the person whose key is 1.
    e2e::run_request merge;
    merge.args = {"letter.txt", "/datafile=people.dat", "/to=1"};
    merge.input = "\n";
    merge.files = {{"letter.txt", "Dear <Prenom> (<e-mail_address>), <Stra_e>, <Paid_>\n"}, {"people.dat", list}};
    e2e::run_result letters = e2e::run(merge);
    EXPECT_EQ(letters.status, 0) << letters.err;
    EXPECT_EQ(letters.out, e2e::dos("Dear Zo\xC3\xAB (z@x.org), Hauptstra\xC3\x9F" "e 1, yes\n"));
    // a clash after the mapping names both columns
    struct example {
        std::string header, err;
    };
    // Renamings are told before the clash is found, so they come first in the expected text. In
    // the last example a-b and a?b keep their names, since "-" is allowed and "?" is replaced at
    // the end of "Paid?" but not inside a name; only columns 1 and 4 both become a_b.
    const std::vector<example> clashes = {
        {"Pr\xC3\xA9nom,x,prenom\n", "brimox-import: column 1 'Pr\xC3\xA9nom' is the field Prenom\n"
                                     "brimox-import: in.csv: columns 1 and 3: the headers \"Pr\xC3\xA9nom\" and \"prenom\" "
                                     "name the same tag (tag names ignore letter case)\n"},
        {"first name,first_name\n", "brimox-import: column 1 'first name' is the field first_name\n"
                                    "brimox-import: in.csv: columns 1 and 2: the headers \"first name\" and "
                                    "\"first_name\" name the same tag (tag names ignore letter case)\n"},
        {"a.b,a-b,a?b,a*b\n", "brimox-import: column 1 'a.b' is the field a_b\n"
                              "brimox-import: column 4 'a*b' is the field a_b\n"
                              "brimox-import: in.csv: columns 1 and 4: the headers \"a.b\" and \"a*b\" name the same "
                              "tag (tag names ignore letter case)\n"},
    };
    for (const example& e : clashes) {
        r = import({"in.csv"}, {{"in.csv", e.header}});
        EXPECT_EQ(r.status, 1) << e.header;
        EXPECT_EQ(r.err, e.err);
        EXPECT_EQ(r.out, "");
    }
}

// A file of many batches comes out whole and in order, and a refusal near its end is still found.
TEST(ImportE2E, ALargeFileComesOutWholeAndInOrder) {
    std::string csv = "IDCode,name,address\r\n", list = ".tagname.\nIDCode =\nname =\naddress =\n.tagfill.\n";
    // Each person takes one row but two lines, because the address holds a line break. Row and
    // line numbers therefore drift apart, which the refusal below relies on.
    for (int i = 1; i <= 30000; ++i) {
        const std::string id = std::to_string(i);
        csv += id + ",Person " + id + ",\"" + id + " Main St\nTown " + id + "\"\r\n";
        list += "= " + id + "\n= Person " + id + "\n= " + id + " Main St\\\nTown " + id + "\n==\n";
    }
    e2e::run_result r = import({"in.csv"}, {{"in.csv", csv}});
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(r.err, "");
    // Compared with == inside EXPECT_TRUE so that a failure prints two sizes instead of two texts
    // of 30000 records.
    EXPECT_TRUE(r.out == list) << r.out.size() << " bytes instead of " << list.size();
    r = import({"in.csv", "-o", "out.dat"}, {{"in.csv", csv + "30001,<name>,x\r\n"}});
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.err, "brimox-import: in.csv: row 30002 (line 60002), column 2 (name): \"<name>\" would be taken as a "
                     "tag reference when a letter is made\n");
    EXPECT_FALSE(r.has("out.dat"));
}

TEST(ImportE2E, WritesTheOutputFileOnlyWhenEverythingConverted) {
    const std::string good = "IDCode,first_name,address\n1,Ann,\" 1 Main St\nTown\"\n2,,\"a,b\"\"\"\n";
    e2e::run_result r = import({"in.csv", "-o", "out.dat"}, {{"in.csv", good}, {"out.dat", "old"}});
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(r.out, "");
    EXPECT_EQ(r.file("out.dat"), LIST);
    // Two files, in.csv and out.dat, mean that no temporary file was left beside the finished
    // list.
    EXPECT_EQ(r.files.size(), 2u);
    // a refusal in the last row leaves the old file as it was and no partial file beside it
    r = import({"in.csv", "--output=out.dat"}, {{"in.csv", good + "3,<first_name>,x\n"}, {"out.dat", "old"}});
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.file("out.dat"), "old");
    EXPECT_EQ(r.files.size(), 2u);
    // a file that cannot be written
    r = import({"in.csv", "-o", "no/such/dir/out.dat"}, {{"in.csv", good}});
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.err, "brimox-import: in.csv: cannot write to no/such/dir/out.dat: No such file or directory\n");
}

TEST(ImportE2E, AWriteErrorIsReported) {
    e2e::run_request request;
    request.program = "/bin/sh";
    // The shell makes the redirection; every write to /dev/full fails with "No space left on
    // device". The list is only 31 bytes long, so the error must be noticed even if it first shows
    // at the final flush.
    request.args = {"-c", std::string(BRIMOX_IMPORT_BINARY) + " in.csv > /dev/full"};
    request.files = {{"in.csv", "a\n1\n"}};
    e2e::run_result r = e2e::run(request);
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.err, "brimox-import: in.csv: cannot write to standard output: No space left on device\n");
}

// A reader of standard output that goes away early ends the program by SIGPIPE, quietly, as it ends a filter;
// with -o the list is written whole all the same.
TEST(ImportE2E, AClosedOutputPipeEndsTheProgramQuietly) {
    e2e::run_request request;
    // bash and not sh, because pipefail is not offered by every sh.
    request.program = "/bin/bash";
    std::string big = "a\n";
    // The list comes to over 2 MB, far more than a pipe holds, so the importer cannot finish
    // writing before it meets the closed end.
    for (int i = 0; i < 200000; ++i) big += "value\n";
    request.files = {{"in.csv", big}};
    const std::string program = BRIMOX_IMPORT_BINARY;
    for (const std::string& args : {std::string(" in.csv"), std::string(" --help"), std::string(" --version")}) {
        // The sleep lets head, which reads nothing, leave first. Without it the short --help and
        // --version texts could fit into the pipe before it closes, and no signal would come.
        request.args = {"-c", "set -o pipefail; (sleep 0.2; " + program + args + ") | head -c 0"};
        e2e::run_result r = e2e::run(request);
        // 141 is 128 + 13, the shell's status for a process ended by SIGPIPE; pipefail passes it
        // on although head itself succeeds.
        EXPECT_EQ(r.status, 141) << args;
        EXPECT_EQ(r.err, "") << args;
    }
    request.args = {"-c", "set -o pipefail; " + program + " in.csv | head -c 1 >/dev/null"};
    e2e::run_result r = e2e::run(request);
    EXPECT_EQ(r.status, 141);
    EXPECT_EQ(r.err, "");
    EXPECT_FALSE(r.has("out.dat"));
    // With -o nothing goes to the pipe, so its closing cannot touch the conversion.
    request.args = {"-c", "set -o pipefail; " + program + " in.csv -o out.dat | head -c 1"};
    r = e2e::run(request);
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(r.err, "");
    // Each row becomes "= value", a line end, "==" and a line end, 11 bytes. The 24 bytes are the
    // head: 10 for .tagname., 4 for "a =" and 10 for .tagfill., line ends included.
    EXPECT_EQ(r.file("out.dat").size(), 200000 * std::string("= value\n==\n").size() + 24);
}

// Starts brimox-import converting its standard input into out.dat in the directory, its standard error into the
// file "err" there, and gives it the rows; returns once the conversion has begun (its temporary file is there),
// with input set to the pipe to its standard input.
pid_t start_conversion(const e2e::scratch_dir& dir, const std::string& rows, int& input) {
    namespace fs = std::filesystem;
    int ends[2];
    if (pipe(ends) != 0) return -1;
    pid_t pid = fork();
    // The child leaves only by execl or _exit, never by returning, or a second copy of the test
    // program would go on running the tests.
    if (pid == 0) {
        dup2(ends[0], 0);
        close(ends[0]);
        // The child must drop its copy of the write end; while it held one, its standard input
        // would never reach the end.
        close(ends[1]);
        if (chdir(dir.path().c_str()) != 0) _exit(126);
        // Opened after chdir, so the relative name lands in the scratch directory. That is why
        // "err" appears among the names the tests expect to be left.
        int err = open("err", O_WRONLY | O_CREAT | O_TRUNC, 0644);
        if (err < 0 || dup2(err, 2) < 0) _exit(126);
        execl(BRIMOX_IMPORT_BINARY, "brimox-import", "-", "-o", "out.dat", static_cast<char*>(nullptr));
        _exit(127);
    }
    close(ends[0]);
    // The write end stays open and belongs to the caller. As long as it is open the importer waits
    // for more rows, which holds the conversion half done.
    input = ends[1];
    if (pid < 0 || write(input, rows.data(), rows.size()) != static_cast<ssize_t>(rows.size())) return -1;
    // Waits up to 500 * 10 ms, about five seconds. The prefix ends in a dot, so it matches a
    // temporary name such as out.dat.x but not an out.dat that was there before.
    for (int i = 0; i < 500; ++i) {
        for (const auto& entry : fs::directory_iterator(dir.path()))
            if (entry.path().filename().string().rfind("out.dat.", 0) == 0) return pid;
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    // Records the failure but still returns the process id, so that the caller can end the child
    // and wait for it.
    ADD_FAILURE() << "the conversion did not begin";
    return pid;
}

// The names in the directory, sorted.
std::vector<std::string> names_left(const e2e::scratch_dir& dir) {
    std::vector<std::string> left;
    for (const auto& entry : std::filesystem::directory_iterator(dir.path()))
        left.push_back(entry.path().filename().string());
    // Directory order is unspecified, and the tests compare the whole list.
    std::sort(left.begin(), left.end());
    return left;
}

// A signal that ends a conversion to a file takes the unfinished file with it and leaves the old one.
TEST(ImportE2E, AnInterruptedConversionLeavesNoPartialFile) {
    for (int signal : {SIGINT, SIGTERM, SIGHUP}) {
        e2e::scratch_dir dir;
        dir.write("out.dat", "old");
        int input = -1;
        const pid_t pid = start_conversion(dir, "IDCode,name\n1,Ann\n2,Bob\n", input);
        // Must stop the test here: start_conversion returns -1 on failure, and kill with -1 would
        // signal every process the user may signal.
        ASSERT_GT(pid, 0);
        kill(pid, signal);
        int status = 0;
        ASSERT_EQ(waitpid(pid, &status, 0), pid);
        // Closed only after the wait. Closing it earlier would end the input, and the conversion
        // might finish normally before the signal took effect.
        close(input);
        // The importer must die of the signal itself and not exit with a status of its own, so
        // that a calling shell sees the interruption.
        EXPECT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == signal) << status;
        EXPECT_EQ(names_left(dir), (std::vector<std::string>{"err", "out.dat"})) << strsignal(signal);
        EXPECT_EQ(dir.read("out.dat"), "old");
    }
}

// A read-back process that a signal ends is told of by that signal, and the unfinished file goes with it.
TEST(ImportE2E, AReadBackProcessEndedByASignalIsReported) {
    e2e::scratch_dir dir;
    dir.write("out.dat", "old");
    int input = -1;
    const pid_t pid = start_conversion(dir, "IDCode,name\n1,Ann\n", input);
    ASSERT_GT(pid, 0);
    // the read-back processes are made before the temporary file
    std::ifstream children("/proc/" + std::to_string(pid) + "/task/" + std::to_string(pid) + "/children");
    pid_t reader = 0;
    ASSERT_TRUE(children >> reader) << "the read-back processes cannot be found";
    // SIGKILL cannot be caught, so the reader gets no chance to report anything; the importer has
    // to learn of its end by itself.
    ASSERT_EQ(kill(reader, SIGKILL), 0);
    // rows for a batch to every reader
    std::string rows;
    for (int i = 2; i < 40000; ++i) rows += std::to_string(i) + ",Person\n";
    // Otherwise a write after the importer has gone would end the test program. It is set after
    // the importer was started, because an ignored signal stays ignored through exec and would
    // change the importer too.
    auto* const before = signal(SIGPIPE, SIG_IGN);  // it may stop reading before the end
    // Any positive count will do, since the importer may give up after part of the rows.
    const bool written = write(input, rows.data(), rows.size()) > 0;
    // Ends the input before the wait below; an importer still reading would otherwise wait for
    // rows while the test waits for it.
    close(input);
    signal(SIGPIPE, before);
    int status = 0;
    ASSERT_EQ(waitpid(pid, &status, 0), pid);
    EXPECT_TRUE(written);
    // Here the importer was not signalled itself, so it exits with status 1, unlike in the
    // interrupted conversions above.
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 1) << status;
    EXPECT_EQ(dir.read("err"), "brimox-import: standard input: OOPS! a read-back process was ended by signal 9 "
                               "(Killed)\n");
    EXPECT_EQ(names_left(dir), (std::vector<std::string>{"err", "out.dat"}));
    EXPECT_EQ(dir.read("out.dat"), "old");
}

TEST(ImportE2E, UsageErrors) {
    struct example {
        std::vector<std::string> args;
        std::string message;
    };
    // None of the files named here is supplied, so these messages must come from the command line
    // alone, before any file is opened.
    const std::vector<example> examples = {
        {{}, "no input file given (- for standard input)"},
        {{"a.csv", "b.csv"}, "one input file only (a.csv and b.csv given)"},
        {{"--tsv", "--csv", "a.csv"}, "--csv and --tsv exclude each other"},
        {{"--key"}, "--key needs a value"},
        {{"a.csv", "-o"}, "-o needs a value"},
        {{"--key=", "a.csv"}, "--key needs a column name"},
        {{"--sort", "a.csv"}, "unknown option --sort"},
    };
    for (const example& e : examples) {
        e2e::run_result r = import(e.args);
        EXPECT_EQ(r.status, 1);
        EXPECT_EQ(r.err, "brimox-import: " + e.message + "\n" + USAGE);
        EXPECT_EQ(r.out, "");
    }
    for (const char* help : {"--help", "-h"}) {
        // Help wins over the file argument: a.csv does not exist, and that is not reported.
        e2e::run_result r = import({"a.csv", help});
        EXPECT_EQ(r.status, 0);
        EXPECT_EQ(r.out, USAGE);
        EXPECT_EQ(r.err, "");
    }
    e2e::run_result r = import({"--version"});
    EXPECT_EQ(r.status, 0);
    // BRIMOX_VERSION has to be a string literal, as it is joined to its neighbours at compile
    // time.
    EXPECT_EQ(r.out, "brimox-import " BRIMOX_VERSION "\n");
    EXPECT_EQ(r.err, "");
    e2e::run_request full;
    full.program = "/bin/sh";
    full.args = {"-c", std::string(BRIMOX_IMPORT_BINARY) + " --help > /dev/full"};
    r = e2e::run(full);
    EXPECT_EQ(r.status, 1);
    // No input file is involved, so the message carries no file name, unlike the same error during
    // a conversion.
    EXPECT_EQ(r.err, "brimox-import: cannot write to standard output: No space left on device\n");
    r = import({"nope.csv"});
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.err, "brimox-import: nope.csv: cannot read: No such file or directory\n");
    // a file whose name begins with '-' after "--"
    r = import({"--", "-x.csv"}, {{"-x.csv", "a\n1\n"}});
    EXPECT_EQ(r.status, 0) << r.err;
}

// Each refusal, with its message: the file named, then the row, its line and the column.
TEST(ImportE2E, RefusesWhatAListCannotCarry) {
    struct example {
        std::string csv;
        std::string message;
    };
    const std::string head = "IDCode,name,addr\n1,a,b\n";
    // Strings holding NUL bytes are given an explicit length, or they would end at the first NUL.
    // Byte positions count from 1 within the cell, line breaks included: in x, line break, y, \xff
    // the bad byte is the fourth. A value may have 1022 bytes, so 1023 are refused. A tag
    // reference is found without regard to letter case, and <b> passes since no column is called
    // b, but <x?> and <i?> are refused although there is no column x or i.
    const std::vector<example> examples = {
        {"", "the file is empty: its first row must name the columns"},
        {std::string("\xFF\xFEI\0D\0\n\0", 8), "the file is UTF-16 text, which brimox does not read: save it as "
                                                "UTF-8 (or convert it, for example with iconv -f UTF-16 -t UTF-8)"},
        {"\n\n", "the file is empty: its first row must name the columns"},
        {"IDCode,,x\n", "column 2: the header is empty, and a tag needs a name"},
        {"IDCode,\" \"\n", "column 2: the header is empty, and a tag needs a name"},
        {"Name,x,NAME\n", "columns 1 and 3: the headers \"Name\" and \"NAME\" name the same tag (tag names ignore "
                          "letter case)"},
        {head + "2,x\n", "row 3 (line 3) has 2 cells, but the header has 3"},
        {head + "\n2,x,y,z\n", "row 4 (line 4) has 4 cells, but the header has 3"},
        {head + "2\n", "row 3 (line 3) has 1 cell, but the header has 3"},
        {head + std::string("2,a\0b,c\n", 8), "row 3 (line 3), column 2 (name): a NUL byte at byte 2 cannot be "
                                              "carried by an address list"},
        {head + "2,b,\"x\ny\xff\"\n", "row 3 (line 3), column 3 (addr): the byte \"\\xff\" at byte 4 cannot be "
                                      "carried by an address list"},
        {head + "2,\"" + std::string(1023, 'x') + "\",c\n",
         "row 3 (line 3), column 2 (name): the cell is longer than the 1022 bytes that a value of an address list "
         "holds"},
        {head + "2,Dear <name>,c\n", "row 3 (line 3), column 2 (name): \"<name>\" would be taken as a tag reference "
                                     "when a letter is made"},
        {head + "2,b,\"<x?>\"\n", "row 3 (line 3), column 3 (addr): \"<x?>\" would be taken as a tag reference when "
                                  "a letter is made"},
        {head + "2,<b>bold</b> <NAME>,c\n", "row 3 (line 3), column 2 (name): \"<NAME>\" would be taken as a tag "
                                           "reference when a letter is made"},
        {head + "2,b,<i?>\n", "row 3 (line 3), column 3 (addr): \"<i?>\" would be taken as a tag reference when a "
                              "letter is made"},
        {head + "2,\"b\"c,d\n", "row 3 (line 3), column 2 (name): \"c\" after the closing quote of a quoted cell (a "
                                "quote inside a quoted cell is written twice)"},
        {head + "2,b,\"c\n", "row 3 (line 3), column 3 (addr): the quoted cell that begins there is not closed "
                             "before the end of the file"},
    };
    for (const example& e : examples) {
        e2e::run_result r = import({"in.csv"}, {{"in.csv", e.csv}});
        EXPECT_EQ(r.status, 1) << e.csv;
        EXPECT_EQ(r.err, "brimox-import: in.csv: " + e.message + "\n") << e.csv;
    }
    // 64 columns are the most
    std::string wide = "c0";
    // Makes c0 to c63, exactly 64 columns. A file with only a header row is accepted and gives a
    // list without people; c64 is the one too many.
    for (int i = 1; i < 64; ++i) wide += ",c" + std::to_string(i);
    EXPECT_EQ(import({"in.csv"}, {{"in.csv", wide + "\n"}}).status, 0);
    e2e::run_result r = import({"in.csv"}, {{"in.csv", wide + ",c64\n"}});
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.err, "brimox-import: in.csv: more than 64 columns: an address list holds 64 tags\n");
    // In a later row the limit on columns is not what is reported: the row is measured against the
    // header. With 65 cells the message gives no count, whereas four cells were counted above.
    r = import({"in.csv"}, {{"in.csv", "a\n1\n" + wide + ",c64\n"}});
    EXPECT_EQ(r.err, "brimox-import: in.csv: row 3 (line 3) has more cells than the header's 1\n");
}

// A cell that holds <b> or <i> where no column has that name is imported as it is, and a letter prints it as it
// is; a cell of several lines ending in a blank is imported with a warning that a letter drops the blank.
TEST(ImportE2E, CellsThatALetterPrintsAsTheyAre) {
    // <nam> and <names> are near misses of the column "name": only the whole name makes a
    // reference. The note in the last row ends in a blank and a tab after a line break, which
    // brings the warning.
    const std::string csv = "IDCode,name,note\n"
                            "1,<b>Ann</b>,\"<i>x</i> <> <nam> <names>\"\n"
                            "2,Bob,\"1 Main St\nTown \t\"\n";
    e2e::run_result r = import({"in.csv", "-o", "people.dat"}, {{"in.csv", csv}});
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(r.err, "brimox-import: in.csv: warning: row 3 (line 3), column 3 (note): a cell of several lines that "
                     "ends in a blank, a tab or '\"': a letter drops them after its last line\n");
    // The quote written after the trailing tab keeps the blank and the tab in the list, so the
    // import itself loses nothing.
    EXPECT_EQ(r.file("people.dat"), ".tagname.\nIDCode =\nname =\nnote =\n.tagfill.\n"
                                    "= 1\n= <b>Ann</b>\n= <i>x</i> <> <nam> <names>\n==\n"
                                    "= 2\n= Bob\n= 1 Main St\\\nTown \t\"\n==\n");
    e2e::run_request merge;
    merge.args = {"letter.txt", "/datafile=people.dat", "/to=*"};
    merge.input = "\n";
    // The "|" after the note makes visible where the value ends in the letter.
    merge.files = {{"letter.txt", "Dear <name>: <note>|\n"}, {"people.dat", r.file("people.dat")}};
    e2e::run_result letters = e2e::run(merge);
    EXPECT_EQ(letters.status, 0) << letters.err;
    // The second line of the note is indented by 10, the width of "Dear Bob: ", and its trailing
    // blank and tab are gone, as the warning said.
    EXPECT_EQ(letters.out, e2e::dos("Dear <b>Ann</b>: <i>x</i> <> <nam> <names>|\n"
                                    "Dear Bob: 1 Main St\n          Town|\n"));
    // a list whose every address ends so: the first is told where it is, the others counted in one line
    std::string many = "IDCode,address\n";
    for (int i = 1; i <= 1000; ++i) many += std::to_string(i) + ",\"1 Main St\nTown \"\n";
    r = import({"in.csv"}, {{"in.csv", many}});
    EXPECT_EQ(r.status, 0);
    EXPECT_EQ(r.err, "brimox-import: in.csv: warning: row 2 (line 2), column 2 (address): a cell of several lines "
                     "that ends in a blank, a tab or '\"': a letter drops them after its last line\n"
                     "brimox-import: in.csv: warning: column 2 (address): 999 more cells of several lines end so, "
                     "the last in row 1001 (line 2000)\n");
}

TEST(ImportE2E, KeyColumnIsChecked) {
    const std::string head = "IDCode,name\n";
    // The name must match in full; Code is not found in IDCode.
    e2e::run_result r = import({"--key", "Code", "in.csv"}, {{"in.csv", head + "1,a\n"}});
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.err, "brimox-import: in.csv: --key Code: no column has that name\n");
    r = import({"--key=idcode", "in.csv"}, {{"in.csv", head + "1,a\n,b\n"}});
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.err, "brimox-import: in.csv: row 3 (line 3), column 1 (IDCode): the key is empty\n");
    // the key named as its header is
    r = import({"--key", " first name", "in.csv"}, {{"in.csv", "IDCode,First Name\n1,\n"}});
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.err, "brimox-import: column 2 'First Name' is the field First_Name\n"
                     "brimox-import: in.csv: row 2 (line 2), column 2 (First_Name): the key is empty\n");
    // a repeated key (letter case ignored, as brimox compares keys) is a warning; the list is written
    r = import({"--key", "IDCode", "in.csv"}, {{"in.csv", head + "a1,x\nb2,y\n\nA1,z\n"}});
    EXPECT_EQ(r.status, 0);
    EXPECT_EQ(r.err, "brimox-import: in.csv: warning: row 5 (line 5), column 1 (IDCode): the key \"A1\" repeats row "
                     "2 (brimox sends a letter to each person whose key matches)\n");
    EXPECT_EQ(r.out, ".tagname.\nIDCode =\nname =\n.tagfill.\n= a1\n= x\n==\n= b2\n= y\n==\n= A1\n= z\n==\n");
}

// The example list, exported as CSV and converted, gives the letters that the hand-written list gives.
TEST(ImportE2E, TheExampleListFromCsvMergesAsTheWrittenOne) {
    e2e::run_result converted = import({"people.csv", "--key", "IDCode"},
                                       {{"people.csv", source_file("examples/people.csv")}});
    ASSERT_EQ(converted.status, 0) << converted.err;
    // Silence also shows that no header had to be renamed and no key is repeated in the example.
    EXPECT_EQ(converted.err, "");
    std::map<std::string, std::string> files = {{"letter.txt", source_file("examples/letter.txt")},
                                                {"search.txt", source_file("examples/search.txt")}};
    e2e::run_request merge;
    merge.args = {"letter.txt", "search.txt"};
    merge.input = "\n";
    // Both merges get the same letter and search files, and each list is supplied as people.dat,
    // so the two runs differ only in that list's content.
    merge.files = files;
    merge.files["people.dat"] = source_file("examples/people.dat");
    e2e::run_result written = e2e::run(merge);
    merge.files["people.dat"] = converted.out;
    e2e::run_result from_csv = e2e::run(merge);
    EXPECT_EQ(written.status, 0);
    EXPECT_EQ(from_csv.status, 0) << from_csv.err;
    // Proves that the hand-written list produced real letters; without it two equally empty
    // outputs would pass the comparison below.
    EXPECT_NE(written.out.find("Lighthouse Point"), std::string::npos);
    EXPECT_EQ(from_csv.out, written.out);
    EXPECT_EQ(from_csv.err, written.err);
}

}  // namespace
