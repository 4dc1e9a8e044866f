// End-to-end: launchers that would start themselves, truncated, damaged and oversized launcher files, and
// /create over links, existing files and a full disk.
#include "harness.h"
#include "fatal_report.h"
#include "launcher_files.h"
#include "merge_texts.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <algorithm>
#include <cstdlib>
#include <map>
#include <set>
#include <sys/stat.h>
#include <unistd.h>

namespace {

using testing_support::elf_bytes_needed;
using testing_support::file_bytes;
using testing_support::is_fatal_report;
using testing_support::real_path;

std::string mzrun() { return e2e::build_dir() + "/mzrun"; }

std::set<std::string> names(const e2e::run_result& r) {
    std::set<std::string> out;
    for (const auto& [name, content] : r.files) out.insert(name);
    return out;
}

mode_t mode_of(const std::string& path) {
    struct stat st;
    return ::lstat(path.c_str(), &st) == 0 ? st.st_mode : 0;
}

// Runs a program file of the scratch directory (a copy of the program, say) there.
e2e::run_result run_in(const e2e::scratch_dir& dir, const std::string& program, std::vector<std::string> args) {
    e2e::run_request r;
    r.program = program;
    r.dir = dir.path();
    r.args = std::move(args);
    return e2e::run(r);
}

e2e::run_result mzrun_in(const std::string& dir, std::vector<std::string> args) {
    e2e::run_request r;
    r.program = mzrun();
    r.dir = dir;
    r.args = std::move(args);
    return e2e::run(r);
}

std::string refused_launcher(const std::string& program) {
    return "Sorry, " + program + " is a launcher, not the program it should start";
}

// A launcher copied over the program it names, and two launchers that name each other: each is refused as soon
// as it finds a launcher where the program should be.
TEST(LauncherLoops, ALauncherWhereTheProgramShouldBeIsRefused) {
    e2e::scratch_dir dir;
    const std::string program = file_bytes(e2e::binary());
    dir.write("p1/brimox", program, 0755);
    dir.write("p2/brimox", program, 0755);
    ASSERT_EQ(run_in(dir, dir.path() + "/p1/brimox", {"/create=a"}).err.rfind("-- a.exe created", 0), 0u);
    ASSERT_EQ(run_in(dir, dir.path() + "/p2/brimox", {"/create=b"}).err.rfind("-- b.exe created", 0), 0u);
    const std::string a = dir.read("a.exe"), b = dir.read("b.exe");
    const std::string p1 = real_path(dir.path() + "/p1/brimox"), p2 = real_path(dir.path() + "/p2/brimox");

    dir.write("p1/brimox", a, 0755);  // a names p1/brimox, which is now a itself
    e2e::run_result r = mzrun_in(dir.path(), {"a.exe", "/to=x"});
    EXPECT_EQ(r.status, 1);
    EXPECT_TRUE(is_fatal_report(r.err, refused_launcher(p1), "rider")) << r.err;
    EXPECT_EQ(r.out, "");

    // An MZ program of another kind where the program should be is named for what it is.
    dir.write("p1/brimox", "MZ" + std::string(510, '\x01'), 0755);
    r = mzrun_in(dir.path(), {"a.exe"});
    EXPECT_EQ(r.status, 1);
    EXPECT_TRUE(is_fatal_report(
        r.err, "Sorry, " + p1 + " is an MZ program that is not a brimox launcher, not the program it should start",
        "rider"))
        << r.err;

    dir.write("p1/brimox", b, 0755);  // a starts b, b starts a
    dir.write("p2/brimox", a, 0755);
    for (const auto& [launcher, named] : {std::pair{"a.exe", p1}, std::pair{"b.exe", p2}}) {
        r = mzrun_in(dir.path(), {launcher});
        EXPECT_EQ(r.status, 1) << launcher;
        EXPECT_TRUE(is_fatal_report(r.err, refused_launcher(named), "rider")) << launcher << ": " << r.err;
    }
}

// /create=brimox.exe run by a program of that name replaces the program with the launcher, whose trial run (the
// program's own start of a launcher) then finds itself where the program was.
TEST(LauncherLoops, ALauncherMadeOverTheProgramItselfEndsItsTrialRun) {
    e2e::scratch_dir dir;
    dir.write("brimox.exe", file_bytes(e2e::binary()), 0755);
    const std::string program = real_path(dir.path() + "/brimox.exe");
    e2e::run_result r = run_in(dir, program, {"/create=brimox.exe", "/to=x"});
    EXPECT_EQ(r.status, 1);
    const std::string created = "-- brimox.exe created -- trial execution in progress:\n";
    ASSERT_EQ(r.err.rfind(created, 0), 0u) << r.err;
    EXPECT_TRUE(is_fatal_report(r.err.substr(created.size()), refused_launcher(program), "rider")) << r.err;
    EXPECT_EQ(r.file("brimox.exe").rfind("MZ", 0), 0u);
    EXPECT_EQ(names(r), (std::set<std::string>{"brimox.exe"}));
}

// A launcher whose program is a script that starts the launcher again: the chain is stopped after a few starts.
TEST(LauncherLoops, LaunchersThatStartEachOtherThroughAScriptStop) {
    e2e::scratch_dir dir;
    dir.write("prog/brimox", file_bytes(e2e::binary()), 0755);
    ASSERT_EQ(run_in(dir, dir.path() + "/prog/brimox", {"/create=mine"}).err.rfind("-- mine.exe created", 0), 0u);
    dir.write("prog/brimox", "#!/bin/sh\nexec '" + mzrun() + "' '" + dir.path() + "/mine.exe' \"$@\"\n", 0755);
    e2e::run_result r = mzrun_in(dir.path(), {"mine.exe", "x"});
    EXPECT_EQ(r.status, 1);
    EXPECT_TRUE(is_fatal_report(
        r.err, "Sorry, 8 launchers in a row started one another; a launcher must start the program itself", "rider"))
        << r.err;
}

// ---- launcher files that are cut short or too big ------------------------------------------------------------

// The file with its page count and last-page bytes set for n bytes.
std::string with_length_words(std::string f, size_t n) {
    f[2] = static_cast<char>(n % 512 & 0xFF);
    f[3] = static_cast<char>(n % 512 >> 8);
    f[4] = static_cast<char>((n + 511) / 512 & 0xFF);
    f[5] = static_cast<char>((n + 511) / 512 >> 8);
    return f;
}

class HostileLaunchers : public ::testing::Test {
protected:
    void SetUp() override {
        e2e::run_result made = run_in(dir_, e2e::binary(), {"/usage", "/create=mine"});
        launcher_ = dir_.read("mine.exe");
        ASSERT_GT(launcher_.size(), 4096u) << made.err;
        whole_ = mzrun_in(dir_.path(), {"mine.exe"});
        EXPECT_EQ(whole_.status, 1);  // the program shows its usage
        ASSERT_NE(whole_.err.find("THE CORRECT USAGE IS:"), std::string::npos) << whole_.err;
    }
    // The run of a launcher file with these bytes.
    e2e::run_result run_file(const std::string& bytes) {
        dir_.write("cut.exe", bytes, 0755);
        return mzrun_in(dir_.path(), {"cut.exe"});
    }
    void expect_refused(const e2e::run_result& r, size_t cut, const std::string& name = "cut.exe") {
        EXPECT_EQ(r.status, 126) << "cut at " << cut;
        EXPECT_EQ(r.err, "mzrun: cannot run " + name + ": Exec format error\n") << "cut at " << cut;
        EXPECT_EQ(r.out, "");
    }
    // About 200 cut points spread over the file (20 under a memory checker, where every run is slow), and the
    // given edges with their neighbours.
    std::vector<size_t> cut_points(std::initializer_list<size_t> edges) const {
        const size_t spread = std::getenv("BRIMOX_TEST_WRAPPER") ? 20 : 200;
        std::set<size_t> cuts;
        for (size_t i = 0; i < spread; ++i) cuts.insert(i * launcher_.size() / spread);
        for (size_t e : edges)
            for (size_t n : {e - 1, e, e + 1})
                if (n < launcher_.size()) cuts.insert(n);
        return {cuts.begin(), cuts.end()};
    }
    size_t header() const { return header_of(launcher_); }
    static size_t header_of(const std::string& f) {
        return static_cast<size_t>(static_cast<unsigned char>(f[8]) | static_cast<unsigned char>(f[9]) << 8) * 16;
    }
    // What one run of mzrun on a file did.
    struct outcome {
        int status = -1;
        std::string out, err;
    };
    // Runs mzrun once on each of the files, in batches, each batch through one shell (a process that the test
    // starts is costly in a sanitized build, one that a shell starts is not; a memory checker does not watch these
    // runs). Each run is ended after 20 seconds (status 124), so that a hang fails the test without stopping it.
    std::vector<outcome> run_files(const std::vector<std::string>& files) {
        std::vector<outcome> results;
        constexpr size_t BATCH = 128;
        for (size_t first = 0; first < files.size(); first += BATCH) {
            const size_t n = std::min(BATCH, files.size() - first);
            e2e::scratch_dir batch;
            for (size_t i = 0; i < n; ++i) batch.write("f" + std::to_string(i) + ".exe", files[first + i], 0755);
            e2e::run_request s;
            s.program = "/bin/sh";
            s.dir = batch.path();
            s.args = {"-c",
                      "i=0; while [ $i -lt " + std::to_string(n) + " ]; do timeout 20 \"$0\" f$i.exe >o$i 2>e$i; "
                      "echo $? >s$i; i=$((i+1)); done",
                      mzrun()};
            e2e::run_result r = e2e::run(s);
            EXPECT_EQ(r.status, 0) << r.err;
            for (size_t i = 0; i < n; ++i) {
                const std::string k = std::to_string(i);
                const std::string status = r.file("s" + k);
                results.push_back({status.empty() ? -1 : std::atoi(status.c_str()), r.file("o" + k), r.file("e" + k)});
            }
        }
        return results;
    }
    // A damaged launcher (run as fN.exe by run_files) ends as a whole one does (the damage lies where it changes
    // nothing), with mzrun's refusal, or with a report of its own and status 1; never by a signal or a hang.
    // Damage in its program is refused.
    static void expect_refused_or_harmless(const outcome& r, size_t index, const std::string& what, bool in_program,
                                           std::initializer_list<const e2e::run_result*> wholes) {
        const std::string refusal = "mzrun: cannot run f" + std::to_string(index % 128) + ".exe: Exec format error\n";
        const bool refused = r.status == 126 && r.err == refusal && r.out.empty();
        if (in_program) {
            EXPECT_TRUE(refused) << what << ": status " << r.status << ", " << r.err;
            return;
        }
        bool as_whole = false;
        for (const e2e::run_result* w : wholes)
            as_whole = as_whole || (r.status == w->status && r.err == w->err && r.out == w->out);
        const bool reported = r.status == 1 && !r.err.empty() && r.err.back() == '\n';
        EXPECT_TRUE(refused || as_whole || reported) << what << ": status " << r.status << ", " << r.err;
    }
    // The launcher as earlier builds wrote it: no digest record beside the marker.
    static std::string without_digest(std::string f) {
        f.replace(40, 8, std::string(8, '\0'));
        return f;
    }
    e2e::scratch_dir dir_;
    std::string launcher_;
    e2e::run_result whole_;
};

// Cut anywhere, a launcher is shorter than its header says: mzrun refuses it, with no signal.
TEST_F(HostileLaunchers, ACutLauncherIsRefused) {
    for (size_t n : cut_points({1, 2, 28, 512, header(), header() + 64}))
        expect_refused(run_file(launcher_.substr(0, n)), n);
}

// Cut with its header made to agree: the header names the program it was made with, so every cut is refused. A
// launcher of an earlier build, without that record, is refused while its program is incomplete and run as a
// whole one afterwards.
TEST_F(HostileLaunchers, ACutLauncherWithAnAgreeingHeaderIsRefusedUntilItsProgramIsWhole) {
    const size_t needed = header() + elf_bytes_needed(launcher_.substr(header()));
    ASSERT_LT(needed, launcher_.size());
    for (const bool digest : {true, false}) {
        const std::string launcher = digest ? launcher_ : without_digest(launcher_);
        for (size_t n : cut_points({header(), needed})) {
            if (n < 28) continue;
            e2e::run_result r = run_file(with_length_words(launcher.substr(0, n), n));
            if (n < needed || digest) {
                expect_refused(r, n);
            } else {
                EXPECT_EQ(r.status, whole_.status) << "cut at " << n;
                EXPECT_EQ(r.err, whole_.err) << "cut at " << n;
            }
        }
    }
}

// A byte flipped at every 37th place (about 900 places: further apart in the bigger launcher of a sanitized
// build): in the program the launcher carries, refused; elsewhere (the header, the stored list) refused,
// harmless or reported; never a signal or a hang.
TEST_F(HostileLaunchers, AFlippedByteIsRefusedOrHarmless) {
    const size_t step = std::max<size_t>(37, launcher_.size() / 900);
    std::vector<size_t> places;
    std::vector<std::string> files;
    for (size_t at = 0; at < launcher_.size(); at += step) {
        places.push_back(at);
        files.push_back(launcher_);
        files.back()[at] = static_cast<char>(files.back()[at] ^ 0xFF);
    }
    const std::vector<outcome> results = run_files(files);
    ASSERT_EQ(results.size(), places.size());
    for (size_t i = 0; i < places.size(); ++i)
        expect_refused_or_harmless(results[i], i, "byte " + std::to_string(places[i]), places[i] >= header(),
                                   {&whole_});
    // A launcher of an earlier build still runs.
    e2e::run_result old = run_file(without_digest(launcher_));
    EXPECT_EQ(old.status, whole_.status);
    EXPECT_EQ(old.err, whole_.err);
}

// Two launchers whose stored lists differ in length, spliced at every 64-byte cut (about 520 cuts, as above):
// each splice ends as one of them, refused or reported; a cut that lies in both programs is refused.
TEST_F(HostileLaunchers, SplicesOfTwoLaunchersAreRefusedOrRunAsOne) {
    run_in(dir_, e2e::binary(), {"/usage", "/tagname=a_longer_key_field_name", "/create=other"});
    const std::string other = dir_.read("other.exe");
    ASSERT_GT(other.size(), launcher_.size());
    const e2e::run_result other_whole = mzrun_in(dir_.path(), {"other.exe"});
    ASSERT_LT(other_whole.status, 128);
    const size_t in_both = std::max(header(), header_of(other));
    // Past the programs lie the stored lists, where a splice may run with a damaged list of words.
    const size_t programs_end = header() + elf_bytes_needed(launcher_.substr(header()));
    const size_t step = std::max<size_t>(64, launcher_.size() / 520);
    std::vector<std::string> what;
    std::vector<std::string> files;
    std::vector<bool> in_program;
    for (size_t cut = 64; cut < launcher_.size(); cut += step) {
        for (const bool first : {true, false}) {
            const std::string& head = first ? launcher_ : other;
            const std::string& tail = first ? other : launcher_;
            files.push_back(head.substr(0, cut) + tail.substr(cut));
            what.push_back((first ? "mine|other at " : "other|mine at ") + std::to_string(cut));
            in_program.push_back(cut > in_both && cut < programs_end);
        }
    }
    const std::vector<outcome> results = run_files(files);
    ASSERT_EQ(results.size(), files.size());
    for (size_t i = 0; i < files.size(); ++i)
        expect_refused_or_harmless(results[i], i, what[i], in_program[i], {&whole_, &other_whole});
}

// A launcher rewritten in place, over and over, with a copy whose program is damaged, while it is run: each run
// is of the whole launcher or refused, never a signal (what is checked is the copy that runs).
TEST_F(HostileLaunchers, ALauncherRewrittenWhileItStartsIsRunOrRefused) {
    std::string bad = launcher_;
    for (size_t at = header() + 64; at < bad.size(); at += 64) bad[at] = static_cast<char>(bad[at] ^ 0x55);
    dir_.write("good", launcher_);
    dir_.write("bad", bad);
    dir_.write("cut.exe", launcher_, 0755);
    const int runs = 300;
    e2e::run_request s;
    s.program = "/bin/sh";
    s.dir = dir_.path();
    s.args = {"-c",
              "while :; do dd if=bad of=cut.exe conv=notrunc status=none; dd if=good of=cut.exe conv=notrunc "
              "status=none; done & writer=$!\n"
              "i=0; while [ $i -lt " + std::to_string(runs) + " ]; do \"$0\" cut.exe >/dev/null 2>&1; "
              "echo $?; i=$((i+1)); done\n"
              "kill $writer; wait $writer 2>/dev/null; exit 0",
              mzrun()};
    e2e::run_result r = e2e::run(s);
    ASSERT_EQ(r.status, 0) << r.err;
    std::map<int, int> statuses;
    for (size_t at = 0; at < r.out.size();) {
        const size_t nl = r.out.find('\n', at);
        statuses[std::atoi(r.out.substr(at, nl - at).c_str())]++;
        at = nl == std::string::npos ? r.out.size() : nl + 1;
    }
    int total = 0;
    for (const auto& [status, count] : statuses) {
        total += count;
        EXPECT_TRUE(status == whole_.status || status == 126) << count << " runs ended with status " << status;
    }
    EXPECT_EQ(total, runs);
}

// The trial run of /create checks the launcher it starts as mzrun does: a program whose carried launcher is
// damaged writes it, and its trial run ends with the report of a start that failed, never a signal.
TEST(CreateTrialRun, ADamagedCarriedLauncherIsNotRun) {
    e2e::scratch_dir dir;
    std::string program = file_bytes(e2e::binary());
    ASSERT_GT(program.size(), 4096u);
    // The "FILE" trailer closes the program's file: the launcher's offset is its third word.
    const size_t trailer = program.size() - 16;
    ASSERT_EQ(program.substr(trailer, 4), "FILE");
    size_t launcher = 0;
    for (size_t i = 4; i-- > 0;) launcher = launcher << 8 | static_cast<unsigned char>(program[trailer + 8 + i]);
    ASSERT_EQ(program.substr(launcher, 2), "MZ");
    for (size_t at : {launcher + 512 + 64, launcher + 512 + 4000}) {
        std::string damaged = program;
        damaged[at] = static_cast<char>(damaged[at] ^ 0xFF);
        dir.write("bin/brimox", damaged, 0755);
        e2e::run_result r = run_in(dir, dir.path() + "/bin/brimox", {"/create=mine", "/to=x"});
        EXPECT_EQ(r.status, 1) << at;
        const std::string created = "-- mine.exe created -- trial execution in progress:\n";
        ASSERT_EQ(r.err.rfind(created, 0), 0u) << r.err;
        EXPECT_TRUE(is_fatal_report(r.err.substr(created.size()), "Cannot run mine.exe -- error number=8", "create"))
            << r.err;
        EXPECT_EQ(r.out, "");
    }
}

// The largest file the header can describe runs; a byte more, or a huge sparse file, is refused at once. (The
// files are kept out of the directory the runs take place in, whose files the harness reads.)
TEST_F(HostileLaunchers, FilesBeyondTheSizeLimitAreRefused) {
    const off_t most = 65535 * 512;
    e2e::scratch_dir big;
    // (A launcher of an earlier build: the header of one made now names its program, not one of 32 MB.)
    big.write("big.exe", with_length_words(without_digest(launcher_), static_cast<size_t>(most)), 0755);
    const std::string path = big.path() + "/big.exe";
    ASSERT_EQ(::truncate(path.c_str(), most), 0);
    e2e::run_result r = mzrun_in(dir_.path(), {path});
    EXPECT_EQ(r.status, whole_.status);
    EXPECT_EQ(r.err, whole_.err);

    for (off_t size : {most + 1, off_t{3} << 30}) {
        ASSERT_EQ(::truncate(path.c_str(), size), 0);
        expect_refused(mzrun_in(dir_.path(), {path}), static_cast<size_t>(size), path);
    }
}

// ---- /create and the file it writes --------------------------------------------------------------------------

bool is_launcher(const std::string& bytes) { return bytes.size() > 4096 && bytes.rfind("MZ", 0) == 0; }

// A symbolic link at the name is replaced by the launcher; what it points to stays as it was, or absent.
TEST(CreateFile, ASymbolicLinkAtTheNameIsReplacedNotWrittenThrough) {
    e2e::scratch_dir dir;
    dir.write("victim.txt", "keep me\n", 0600);
    ASSERT_EQ(::symlink("victim.txt", (dir.path() + "/link.exe").c_str()), 0);
    ASSERT_EQ(::symlink("nowhere.txt", (dir.path() + "/dangling.exe").c_str()), 0);
    e2e::run_result r;
    for (const char* name : {"link", "dangling"}) {
        r = run_in(dir, e2e::binary(), {std::string("/create=") + name});
        EXPECT_EQ(r.err.rfind(std::string("-- ") + name + ".exe created", 0), 0u) << r.err;
        EXPECT_TRUE(S_ISREG(mode_of(dir.path() + "/" + name + ".exe"))) << name;
        EXPECT_TRUE(is_launcher(r.file(std::string(name) + ".exe"))) << name;
        EXPECT_EQ(r.file("victim.txt"), "keep me\n");
        EXPECT_EQ(mode_of(dir.path() + "/victim.txt") & 07777, 0600u);
    }
    EXPECT_EQ(names(r), (std::set<std::string>{"victim.txt", "link.exe", "dangling.exe"}));
}

// A file that is replaced keeps its permissions, made runnable wherever it may be read; a new file gets what the
// umask allows.
TEST(CreateFile, AReplacedFileKeepsItsPermissions) {
    const mode_t mask = ::umask(0);
    ::umask(mask);
    const std::pair<int, mode_t> cases[] = {
        {-1, 0777 & ~mask}, {0600, 0700}, {0640, 0750}, {0644, 0755}, {0755, 0755}, {0666, 0777}, {04755, 0755},
    };
    for (const auto& [before, after] : cases) {
        e2e::scratch_dir dir;
        if (before >= 0) {
            dir.write("mine.exe", "old", 0644);
            ASSERT_EQ(::chmod((dir.path() + "/mine.exe").c_str(), static_cast<mode_t>(before)), 0);
        }
        e2e::run_result r = run_in(dir, e2e::binary(), {"/create=mine"});
        EXPECT_TRUE(is_launcher(r.file("mine.exe"))) << before << ": " << r.err;
        EXPECT_EQ(mode_of(dir.path() + "/mine.exe") & 07777, after) << "mode " << std::oct << before;
        EXPECT_EQ(names(r), std::set<std::string>{"mine.exe"});
    }
}

// A write that fails, from a full disk (a file size limit, its signal ignored) or at the final rename, leaves
// the file that had the name as it was, and no temporary file.
TEST(CreateFile, AFailedWriteLeavesTheOldFile) {
    const size_t launcher = file_bytes(e2e::build_dir() + "/rider.exe").size();
    ASSERT_GT(launcher, 4096u);
    // Limits of file size: the copy of the launcher fits but the launcher written does not; nothing fits.
    for (size_t limit : {launcher + 8, launcher / 2}) {
        e2e::run_request s;
        s.files = {{"mine.exe", "the old launcher"}};
        s.program = "/bin/sh";
        s.args = {"-c", "trap '' XFSZ; exec prlimit --fsize=" + std::to_string(limit) + " \"$0\" \"$@\"",
                  e2e::binary(), "/create=mine"};
        e2e::run_result r = e2e::run(s);
        EXPECT_EQ(r.status, 1) << limit;
        // The write fails as the stream writes its buffer: in the copy, or as the file is closed.
        EXPECT_TRUE(r.err.rfind("FATAL ERROR: Write error ", 0) == 0 || is_fatal_report(r.err, "Closing file", "create"))
            << limit << ": " << r.err;
        EXPECT_EQ(r.file("mine.exe"), "the old launcher");
        EXPECT_EQ(names(r), std::set<std::string>{"mine.exe"}) << limit;
    }

    // A directory at the name; a directory that does not exist.
    const std::pair<std::string, std::string> refused[] = {
        {"/create=mine", "Sorry, Can't write to file mine.exe\nIs a directory\n"},
        {"/create=nodir\\mine", "Sorry, Can't write to file nodir\\mine.exe\n"},
    };
    for (const auto& [arg, message] : refused) {
        e2e::run_request s;
        s.files = {{"mine.exe/keep", "kept"}};
        s.args = {arg};
        e2e::run_result r = e2e::run(s);
        EXPECT_EQ(r.status, 1) << arg;
        EXPECT_EQ(r.err, message);
        EXPECT_EQ(names(r), std::set<std::string>{"mine.exe/keep"}) << arg;
        EXPECT_EQ(r.file("mine.exe/keep"), "kept");
    }
}

}  // namespace

namespace {

// A launcher name that leads to one of the trial run's files: an input it would replace (and the trial run would
// then read the launcher in its stead), or the copy file, which would be written over the launcher. Each is
// refused before anything is written, whether the file is named before /create (stored) or after it (the trial
// run's own words), directly or through a link; every file stays as it was and nothing is left beside them.
TEST(CreateFile, ALauncherNameThatIsAFileOfTheTrialRunIsRefused) {
    const std::map<std::string, std::string> files = {
        {"letter.txt", "Dear <name>,\n"},
        {"search.txt", ".pick. people.dat IDCode\na1\n"},
        {"people.dat", "IDCode = a1\nname = Ann\n==\n"},
        {"list.dat", "IDCode = a1\nname = Al\n==\n"}};
    const struct {
        std::string words;
        std::string err;
    } cases[] = {
        {"letter.txt search.txt /create=letter.txt",
         "Sorry, Can't write to file letter.txt: it is the letter template letter.txt\n"},
        {"/create=letter.txt letter.txt search.txt",
         "Sorry, Can't write to file letter.txt: it is the letter template letter.txt\n"},
        {"letter.txt search.txt /create=search.txt",
         "Sorry, Can't write to file search.txt: it is the search file search.txt\n"},
        {"letter.txt search.txt /create=people.dat",
         "Sorry, Can't write to file people.dat: it is the address list people.dat\n"},
        {"letter.txt /create=list.dat /da=list.dat /to=a1",
         "Sorry, Can't write to file list.dat: it is the address list list.dat\n"},
        {"letter.txt search.txt /create=d\\..\\people.dat",
         "Sorry, Can't write to file d\\..\\people.dat: it is the address list people.dat\n"},
        {"link.txt search.txt /create=letter.txt",
         "Sorry, Can't write to file letter.txt: it is the letter template link.txt\n"},
        {"letter.txt search.txt /out=mine.exe /create=mine", "Sorry, Can't write to file mine.exe: it is the launcher mine.exe\n"},
        {"letter.txt search.txt /create=mine /out=mine.exe", "Sorry, Can't write to file mine.exe: it is the launcher mine.exe\n"},
        {"letter.txt search.txt /create=mine /out=copy.lnk", "Sorry, Can't write to file copy.lnk: it is the launcher mine.exe\n"},
    };
    for (const auto& c : cases) {
        std::string script = "mkdir d && ln -s letter.txt link.txt && ln -s mine.exe copy.lnk && exec \"$0\"";
        for (size_t at = 0, end; at < c.words.size(); at = end + 1) {
            end = c.words.find(' ', at);
            if (end == std::string::npos) end = c.words.size();
            script += " '" + c.words.substr(at, end - at) + "'";
        }
        e2e::run_result r = e2e::run(e2e::shell_request(script, "\n", files));
        EXPECT_EQ(r.status, 1) << c.words;
        EXPECT_EQ(r.err, c.err) << c.words;
        EXPECT_EQ(r.out, "") << c.words;
        std::set<std::string> expected;
        for (const auto& [name, content] : files) {
            EXPECT_EQ(r.file(name), content) << c.words << ": " << name;
            expected.insert(name);
        }
        EXPECT_EQ(names(r), expected) << c.words;
    }
}

// Names of 254 and 255 characters make launchers whose trial run starts; a longer one is refused before anything
// is written.
TEST(CreateFile, LongLauncherNamesRunOrAreRefusedBeforeAnythingIsWritten) {
    const std::map<std::string, std::string> files = {
        {"letter.txt", "Dear <name>,\n"}, {"people.dat", "IDCode = a1\nname = Ann\n==\n"}};
    for (size_t length : {size_t{254}, size_t{255}, size_t{256}}) {
        const std::string name = std::string(length - 4, 'm');
        e2e::run_result r = e2e::run(e2e::merge_request(
            {"letter.txt", "/da=people.dat", "/create=" + name, "/to=a1"}, "\n", files));
        if (length <= 255) {
            EXPECT_EQ(r.status, 0) << length << "\n" << r.err;
            EXPECT_EQ(r.out, e2e::dos("Dear Ann,\n")) << length;
            EXPECT_TRUE(r.has(name + ".exe")) << length;
        } else {
            EXPECT_EQ(r.status, 1) << length;
            EXPECT_EQ(r.err, "Sorry, Can't write to file " + name + ".exe\nFile name too long\n");
            EXPECT_EQ(r.files.size(), files.size()) << length;
        }
    }
}

}  // namespace
