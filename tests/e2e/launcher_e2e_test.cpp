// End-to-end: /create writes a launcher and runs it; launchers run later through mzrun; broken launchers.
#include "harness.h"
#include "fatal_report.h"
#include "launcher_files.h"

#include <gtest/gtest.h>

#include <climits>
#include <cstdio>
#include <cstdlib>
#include <optional>
#include <set>
#include <sys/stat.h>

namespace {

using testing_support::file_bytes;
using testing_support::is_fatal_report;
using testing_support::real_path;

// With DATA below this gives two distinguishable letters: key a1 merges to ANN and key b2 to BOB,
// so the output tells which record a run picked. The expected texts go through dos() because the
// program ends its lines with "\r\n".
const std::string LETTER = "Dear <name>,\nhello.\n";
const std::string DATA = "IDCode = a1\nname = Ann\n==\nIDCode = b2\nname = Bob\n==\n";
const std::string ANN = e2e::dos("Dear Ann,\nhello.\n");
const std::string BOB = e2e::dos("Dear Bob,\nhello.\n");

std::string mzrun() { return e2e::build_dir() + "/mzrun"; }
std::string native_rider() { return e2e::build_dir() + "/rider/rider"; }

// Reads a little-endian number of up to 4 bytes, taking the highest byte first: bytes 34 12 give
// 0x12, then 0x1234. The cast keeps bytes of 0x80 and above from being sign-extended, and at()
// throws on a file that is too short instead of reading past its end.
uint32_t le(const std::string& b, size_t at, int bytes) {
    uint32_t v = 0;
    for (int i = bytes - 1; i >= 0; --i) v = v << 8 | static_cast<unsigned char>(b.at(at + static_cast<size_t>(i)));
    return v;
}

// What a launcher file holds, read by its layout: the header size, the trailer and the argument list.
struct launcher_view {
    // In bytes; the file itself stores it in units of 16.
    uint32_t header = 0;
    // The trailer, found in the last 16 bytes of the header. length and offset describe the
    // argument list, and offset counts from the start of the file.
    uint32_t signature = 0, length = 0, offset = 0;
    uint16_t nslots = 0, nused = 0;
    // nullopt is a slot with stored length 0, while an empty string is a slot whose length 1
    // covers just its NUL. Tests rely on the difference.
    std::vector<std::optional<std::string>> slots;
};

// Finds the header size first, then the trailer at its end, then the list the trailer points to.
// The list is two 16-bit counts, two bytes not looked at here, a table of 16-bit lengths and the
// texts back to back. With offset 512 and 3 slots, the lengths start at 518 and the texts at 524.
launcher_view view(const std::string& b) {
    launcher_view v;
    v.header = le(b, 8, 2) * 16;
    v.signature = le(b, v.header - 16, 4);
    v.length = le(b, v.header - 12, 4);
    v.offset = le(b, v.header - 8, 4);
    v.nslots = static_cast<uint16_t>(le(b, v.offset, 2));
    v.nused = static_cast<uint16_t>(le(b, v.offset + 2, 2));
    size_t text = v.offset + 6 + 2u * v.nslots;
    for (uint16_t i = 0; i < v.nslots; ++i) {
        uint32_t n = le(b, v.offset + 6 + 2u * i, 2);
        // An absent slot has no bytes in the text area, so text must not advance.
        if (n == 0) {
            v.slots.emplace_back();
            continue;
        }
        // Stored lengths include the terminating NUL: the 30 characters of "letter.txt
        // /datafile=data.txt " are stored as 31.
        EXPECT_EQ(b.at(text + n - 1), '\0');
        v.slots.emplace_back(b.substr(text, n - 1));
        text += n;
    }
    // The trailer's length must cover the counts, the table and the texts exactly, with no gap or
    // excess.
    EXPECT_EQ(text - v.offset, v.length);
    return v;
}

// Comparing the whole set of names, rather than asking for single files, also catches leftovers
// such as a temporary file.
std::set<std::string> names(const e2e::run_result& r) {
    std::set<std::string> out;
    for (const auto& [name, content] : r.files) out.insert(name);
    return out;
}

// Tests the owner's execute bit; a file that cannot be examined counts as not executable.
bool executable(const std::string& path) {
    struct stat st;
    return ::stat(path.c_str(), &st) == 0 && (st.st_mode & S_IXUSR);
}

// Sets no arguments and no input; each test adds its own before running.
e2e::run_request merge_files() {
    e2e::run_request s;
    s.files = {{"letter.txt", LETTER}, {"data.txt", DATA}};
    return s;
}

// Follows one launcher from creation to later use: the trial run, the bytes of the file, a run
// through mzrun, a run of a copy in another directory, and a run with an inherited argument entry.
TEST(LauncherE2E, CreateStoresTheWordsBeforeItAndTrialRunsWithTheWordsAfter) {
    e2e::run_request s = merge_files();
    s.args = {"letter.txt", "/datafile=data.txt", "/create=mine", "/to=b2"};
    s.input = "\n";
    e2e::run_result r = e2e::run(s);
    EXPECT_EQ(r.status, 0) << r.err;
    // rfind with position 0 can match only at the start, so this checks a prefix; the messages of
    // the trial run follow it.
    EXPECT_EQ(r.err.rfind("-- mine.exe created -- trial execution in progress:\n", 0), 0u) << r.err;
    EXPECT_EQ(r.out, BOB);
    EXPECT_EQ(names(r), (std::set<std::string>{"data.txt", "letter.txt", "mine.exe"}));  // no temporary file left
    EXPECT_TRUE(executable(r.dir + "/mine.exe"));

    // The launcher carried by the program, with the list inserted into its header and its image unchanged.
    const std::string launcher = file_bytes(e2e::build_dir() + "/rider.exe");
    const std::string mine = r.file("mine.exe");
    ASSERT_GT(launcher.size(), 512u);
    launcher_view v = view(mine);
    EXPECT_EQ(v.signature, 0x5A4B5F4Cu);
    EXPECT_EQ(v.offset, 512u);
    EXPECT_EQ(v.nslots, 3);
    // Two of the three slots are in use: the program's resolved path and the stored text. The
    // third stays absent.
    EXPECT_EQ(v.nused, 2);
    ASSERT_EQ(v.slots.size(), 3u);
    EXPECT_EQ(v.slots[0], real_path(e2e::binary()));
    EXPECT_EQ(v.slots[1], "letter.txt /datafile=data.txt ");
    EXPECT_FALSE(v.slots[2].has_value());
    // The first 10 bytes are left out because they hold the file size and header size, which
    // change when the list makes the header longer. The rest of the original 512-byte header must
    // be carried over.
    EXPECT_EQ(mine.substr(10, 502), launcher.substr(10, 502));
    EXPECT_EQ(mine.substr(v.header), launcher.substr(512));
    // The size fields of the DOS executable header: 512-byte pages rounded up, and the bytes used
    // in the last page. A file of 1300 bytes would give 3 pages and 276 bytes.
    EXPECT_EQ(le(mine, 4, 2), (mine.size() + 511) / 512);
    EXPECT_EQ(le(mine, 2, 2), mine.size() % 512);

    // Later, with arguments of its own; also from another place, since it reads itself by its own name.
    e2e::run_request later;
    later.program = mzrun();
    // The relative names in the stored text, letter.txt and data.txt, are looked up here, so the
    // run must share the directory of the first one.
    later.dir = r.dir;
    later.input = "\n";
    later.args = {"mine.exe", "/to=a1"};
    e2e::run_result again = e2e::run(later);
    EXPECT_EQ(again.status, 0) << again.err;
    EXPECT_EQ(again.out, ANN);

    e2e::scratch_dir elsewhere;
    elsewhere.write("copy.exe", mine, 0755);
    later.args = {elsewhere.path() + "/copy.exe", "/to=b2"};
    e2e::run_result copied = e2e::run(later);
    EXPECT_EQ(copied.status, 0) << copied.err;
    EXPECT_EQ(copied.out, BOB);

    // The launcher's entry comes after an inherited one, so the program takes the launcher's text.
    later.args = {"mine.exe", "?"};
    later.env = {"tolvanik.arg=/to=zz"};
    later.input = "";
    e2e::run_result shown = e2e::run(later);
    EXPECT_NE(shown.err.find("/create'd arguments:  letter.txt /datafile=data.txt \n"), std::string::npos)
        << shown.err;
    EXPECT_EQ(shown.err.find("zz"), std::string::npos) << shown.err;
}

// Runs of /create that write one name at once: each trial run starts the launcher that its own run wrote, whatever
// launcher the name holds when it starts.
TEST(LauncherE2E, ConcurrentCreatesOfOneNameEachTrialRunTheirOwnLauncher) {
    const int jobs = 8, rounds = std::getenv("BRIMOX_TEST_WRAPPER") ? 1 : 4;
    e2e::run_request s;
    s.files = {{"data.txt", DATA}, {"nl", "\n"}};
    for (int i = 0; i < jobs; ++i)
        s.files["letter" + std::to_string(i) + ".txt"] = "Letter " + std::to_string(i) + " to <name>.\n";
    s.program = "/bin/sh";
    s.args = {"-c",
              "r=0; while [ $r -lt " + std::to_string(rounds) + " ]; do i=0; while [ $i -lt " + std::to_string(jobs) +
                  " ]; do (\"$0\" letter$i.txt /datafile=data.txt /create=mine /to=b2 <nl >out$r.$i 2>/dev/null; "
                  "echo $? >status$r.$i) & i=$((i+1)); done; wait; r=$((r+1)); done",
              e2e::binary()};
    e2e::run_result r = e2e::run(s);
    ASSERT_EQ(r.status, 0) << r.err;
    for (int round = 0; round < rounds; ++round)
        for (int i = 0; i < jobs; ++i) {
            const std::string run = std::to_string(round) + "." + std::to_string(i);
            EXPECT_EQ(r.file("status" + run), "0\n") << run;
            EXPECT_EQ(r.file("out" + run), e2e::dos("Letter " + std::to_string(i) + " to Bob.\n")) << run;
        }
}

// The first run is given no template, so just the launcher it leaves behind is required, not its
// status. The second run's stored text must join what one.exe held with the new word before
// /create.
TEST(LauncherE2E, LauncherMadeFromALauncherRunKeepsTheEarlierArguments) {
    e2e::run_request s = merge_files();
    s.args = {"/datafile=data.txt", "/create=one"};
    e2e::run_result first = e2e::run(s);
    ASSERT_TRUE(first.has("one.exe")) << first.err;

    e2e::run_request from_launcher;
    from_launcher.program = mzrun();
    from_launcher.dir = first.dir;
    from_launcher.args = {"one.exe", "letter.txt", "/create=two", "/to=a1"};
    from_launcher.input = "\n";
    e2e::run_result r = e2e::run(from_launcher);
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(r.err.rfind("-- two.exe created -- trial execution in progress:\n", 0), 0u) << r.err;
    EXPECT_EQ(r.out, ANN);
    EXPECT_EQ(names(r), (std::set<std::string>{"data.txt", "letter.txt", "one.exe", "two.exe"}));
    // The inherited text begins with the blank that the launcher puts after '='.
    EXPECT_EQ(view(r.file("two.exe")).slots.at(1), " /datafile=data.txt letter.txt ");
}

// The stored text is the argument text up to the option's '/', as the argument source delivers it: '~' as '=',
// '%' as typed, and an option sharing its word with /create kept without the blank.
TEST(LauncherE2E, StoredTextEndsAtTheOption) {
    // Words are joined by one blank, so cutting at the option's '/' leaves a trailing blank when
    // /create is a word of its own, and none in "/print/create=mine". The last case shows that /c
    // is accepted too and that words after it are not stored.
    const std::pair<std::vector<std::string>, std::string> cases[] = {
        {{"/print/create=mine"}, "/print"},
        {{"50%off~x", "/create=mine"}, "50%off=x "},
        {{"/to=a1", "/c=mine", "/to=b2"}, "/to=a1 "},
    };
    for (const auto& [args, stored] : cases) {
        e2e::run_request s;
        s.args = args;
        e2e::run_result r = e2e::run(s);
        // These runs have no files to merge, so the launcher's presence is the condition here, not
        // the exit status.
        ASSERT_TRUE(r.has("mine.exe")) << args[0] << ": " << r.err;
        EXPECT_EQ(view(r.file("mine.exe")).slots.at(1), stored) << args[0];
    }
}

TEST(LauncherE2E, OutputNamesAndAnEmptyStoredText) {
    e2e::run_request s;
    // The file is there to make the directory sub exist before the run.
    s.files = {{"sub/keep", ""}};
    s.args = {"/create=sub\\mine", "?"};
    e2e::run_result r = e2e::run(s);
    EXPECT_EQ(r.err.rfind("-- sub\\mine.exe created -- trial execution in progress:\n", 0), 0u) << r.err;
    ASSERT_TRUE(r.has("sub/mine.exe")) << r.err;
    launcher_view v = view(r.file("sub/mine.exe"));
    EXPECT_EQ(v.slots.at(1), "");
    // An empty stored text still gives the entry, with nothing after its blank.
    EXPECT_NE(r.err.find("/create'd arguments:  \n"), std::string::npos) << r.err;

    // A name with an extension of its own is kept as given; ".exe" is added just when there is
    // none.
    s.args = {"/create=mine.bin"};
    r = e2e::run(s);
    EXPECT_EQ(r.err.rfind("-- mine.bin created -- trial execution in progress:\n", 0), 0u) << r.err;
    EXPECT_EQ(names(r), (std::set<std::string>{"mine.bin", "sub/keep"}));
}

TEST(LauncherE2E, RefusalsLeaveNoFiles) {
    const std::string not_here = "Sorry -- /create not allowed here \n";
    const std::string no_name = "Sorry, /create needs a file name: /create=<name>";
    struct refusal {
        std::vector<std::string> env;
        std::vector<std::string> args;
        const std::string& message;
    };
    // The first two cases bring /create in through the environment, the last two give it no name
    // on the command line.
    const refusal cases[] = {
        {{"tolvanik.def=/create=x"}, {"letter.txt", "/to=a1"}, not_here},
        {{"tolvanik.arg=/p /create=x"}, {"letter.txt"}, not_here},
        {{}, {"letter.txt", "/create"}, no_name},
        {{}, {"/create-", "x"}, no_name},
    };
    for (const refusal& c : cases) {
        e2e::run_request s = merge_files();
        s.env = c.env;
        s.args = c.args;
        e2e::run_result r = e2e::run(s);
        EXPECT_EQ(r.status, 1) << c.args[0];
        EXPECT_TRUE(is_fatal_report(r.err, c.message, "create")) << r.err;
        EXPECT_EQ(r.out, "");
        EXPECT_EQ(names(r), (std::set<std::string>{"data.txt", "letter.txt"}));
    }
}

// The temporary file is begun before the missing launcher is noticed, so the directory listing
// matters as much as the report.
TEST(LauncherE2E, ProgramWithoutLauncherInsideRefusesCreate) {
    e2e::run_request s = merge_files();
    s.program = e2e::build_dir() + "/brimox-unpacked";
    s.args = {"/create=mine"};
    e2e::run_result r = e2e::run(s);
    EXPECT_EQ(r.status, 1);
    EXPECT_TRUE(is_fatal_report(r.err, "signature should be 454c4946 but is 0", "exe")) << r.err;
    EXPECT_EQ(names(r), (std::set<std::string>{"data.txt", "letter.txt"}));  // the temporary file is gone too
}

TEST(LauncherE2E, MovedProgramCannotBeFound) {
    e2e::scratch_dir dir;
    // A private copy of the program, so that the rename below does not touch the build's own
    // binary.
    dir.write("prog/brimox", file_bytes(e2e::binary()), 0755);
    e2e::run_request s;
    s.program = dir.path() + "/prog/brimox";
    s.dir = dir.path();
    s.args = {"/create=mine"};
    e2e::run_result made = e2e::run(s);
    ASSERT_TRUE(made.has("mine.exe")) << made.err;
    // Taken while the program is still in place, since this is the path the launcher has stored
    // and must later name in its report.
    const std::string program = real_path(dir.path() + "/prog/brimox");
    ASSERT_EQ(view(made.file("mine.exe")).slots.at(0), program);

    ASSERT_EQ(std::rename(program.c_str(), (program + ".moved").c_str()), 0);
    e2e::run_request later;
    later.program = mzrun();
    later.dir = dir.path();
    later.args = {"mine.exe", "x"};
    e2e::run_result r = e2e::run(later);
    EXPECT_EQ(r.status, 1);
    EXPECT_TRUE(is_fatal_report(r.err, "Cannot find " + program + " -- error number=2", "rider")) << r.err;
    EXPECT_EQ(r.out, "");
}

// Broken launchers end with the specified report. The native launcher is started with argv[0] naming the file
// it is to read as its own.
TEST(LauncherE2E, BrokenLaunchersEndWithAReport) {
    e2e::run_request s = merge_files();
    s.args = {"/create=mine"};
    e2e::run_result made = e2e::run(s);
    const std::string mine = made.file("mine.exe");
    // Guarantees that cutting at 530 bytes below really shortens the file.
    ASSERT_GT(mine.size(), 600u) << made.err;

    const std::string no_list = "signature should be 5a4b5f4c but is 0";
    struct broken {
        std::string name;
        std::string content;
        std::string message;
    };
    // The 530 bytes of cut.exe end inside the list that starts at 512, so the trailer behind it is
    // lost and the signature reads as 0, as it does for the empty and the text file.
    const broken cases[] = {
        {"empty.exe", "", no_list},
        {"text.exe", "This is not a launcher.\n", no_list},
        {"cut.exe", mine.substr(0, 530), no_list},
        {"missing.exe", "", "Sorry, this file only runs under DOS 3.x"},
    };
    for (const broken& c : cases) {
        e2e::run_request run;
        run.program = native_rider();
        run.dir = made.dir;
        run.argv0 = c.name;
        // missing.exe is deliberately not written, so the launcher cannot open the file that
        // argv[0] names.
        if (c.name != "missing.exe") run.files = {{c.name, c.content}};
        e2e::run_result r = e2e::run(run);
        EXPECT_EQ(r.status, 1) << c.name;
        EXPECT_TRUE(is_fatal_report(r.err, c.message, "rider")) << c.name << ": " << r.err;
    }

    // The launcher as the program carries it, before /create has given it a list.
    e2e::run_request plain;
    plain.program = mzrun();
    plain.args = {e2e::build_dir() + "/rider.exe"};
    e2e::run_result r = e2e::run(plain);
    EXPECT_EQ(r.status, 1);
    EXPECT_TRUE(is_fatal_report(r.err, no_list, "rider")) << r.err;
}

// The statuses follow the shell's convention: 126 for a file that is found but cannot be executed,
// 127 for one that is not found.
TEST(LauncherE2E, MzrunReportsWhatItCannotStart) {
    e2e::run_request s;
    s.program = mzrun();
    s.files = {{"junk.exe", "MZ and nothing like a header"}};
    s.args = {"junk.exe"};
    e2e::run_result r = e2e::run(s);
    EXPECT_EQ(r.status, 126);
    EXPECT_EQ(r.err, "mzrun: cannot run junk.exe: Exec format error\n");
    s.args = {"absent.exe"};
    r = e2e::run(s);
    EXPECT_EQ(r.status, 127);
    EXPECT_EQ(r.err, "mzrun: cannot run absent.exe: No such file or directory\n");
}

}  // namespace
