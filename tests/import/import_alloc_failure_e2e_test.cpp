// End-to-end: brimox-import with one allocation failed, for every allocation it and its read-back processes make in
// turn, and under a limit of its address space: the out-of-memory report, status 1, and no file left behind.
#include "e2e/harness.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <regex>
#include <string>

namespace {

bool allocator_replaced() {
#ifdef BRIMOX_SANITIZED
    return true;  // the sanitizer's allocator does not go through the preload, and it needs its own address space
#else
    return std::getenv("BRIMOX_TEST_WRAPPER") != nullptr;  // nor does a memory checker's
#endif
}

// The report of exhausted memory, once: the converter's own, the list reader's, or a system call's reason (a failed
// allocation is failed in each copy of the process that makes it, and only the first failure is told), after the
// renaming when it came first.
testing::AssertionResult is_out_of_memory_report(const std::string& err) {
    static const std::regex report("(brimox-import: column 4 '[^\n]*' is the field Note\n)?"
                                   "(brimox-import: in\\.csv: (out of memory|[^\n]*: Cannot allocate memory)\n|"
                                   "FATAL ERROR: OOPS! Out of memory\nat line [0-9]+ in file [a-z]+\n)");
    if (std::regex_match(err, report)) return testing::AssertionSuccess();
    return testing::AssertionFailure() << "standard error is not the out-of-memory report alone:\n" << err;
}

// Rows enough for several batches to each read-back process, and keys to remember; a header whose accent is taken
// off with ICU, whose allocations fail in turn too.
std::string table() {
    const std::string note(800, 'n');
    std::string csv = "IDCode,name,address,Not\xC3\xA9\n";
    for (int i = 0; i < 400; ++i)
        csv += std::to_string(i) + ",Person " + std::to_string(i) + ",\"" + std::to_string(i) + " Main St\nTown\"," +
               note + "\n";
    return csv;
}

// Whether the run ended as the clean run did, or with the report and nothing written.
void expect_whole_or_nothing(const e2e::run_result& r, const e2e::run_result& clean, const std::string& what) {
    ASSERT_LT(r.status, 128) << what << ": died by signal " << r.status - 128 << "\n" << r.err;
    if (r.status == 0) {
        EXPECT_EQ(r.err, clean.err) << what;
        EXPECT_EQ(r.file("out.dat"), clean.file("out.dat")) << what;
    } else {
        EXPECT_EQ(r.status, 1) << what;
        EXPECT_TRUE(is_out_of_memory_report(r.err)) << what;
        EXPECT_EQ(r.file("out.dat"), "old") << what;
    }
    std::vector<std::string> names;
    for (const auto& [name, content] : r.files)
        if (name != "fired") names.push_back(name);
    EXPECT_EQ(names, (std::vector<std::string>{"in.csv", "out.dat"})) << what;
}

TEST(ImportAllocFailureE2E, EveryFailedAllocationEndsWithTheReport) {
    if (allocator_replaced()) GTEST_SKIP() << "the allocator is replaced in this build";
    e2e::run_request request;
    request.program = BRIMOX_IMPORT_BINARY;
    request.args = {"--key", "IDCode", "in.csv", "-o", "out.dat"};
    request.files = {{"in.csv", table()}, {"out.dat", "old"}};
    const e2e::run_result clean = e2e::run(request);
    ASSERT_EQ(clean.status, 0) << clean.err;
    EXPECT_EQ(clean.err, "brimox-import: column 4 'Not\xC3\xA9' is the field Note\n");
    constexpr unsigned MAX_RUNS = 5000;
    unsigned n = 1, failed = 0;
    for (; n <= MAX_RUNS; ++n) {
        e2e::run_request failing = request;
        failing.env = {std::string("LD_PRELOAD=") + BRIMOX_ALLOC_FAILURE_SHIM, "BRIMOX_FAIL_ALLOC=" + std::to_string(n),
                       "BRIMOX_FAIL_ALLOC_LOG=fired"};
        const e2e::run_result r = e2e::run(failing);
        expect_whole_or_nothing(r, clean, "allocation " + std::to_string(n));
        if (::testing::Test::HasFatalFailure()) return;
        if (r.status == 1) ++failed;
        if (!r.has("fired")) break;  // the run had fewer allocations than n
    }
    EXPECT_LE(n, MAX_RUNS) << "the runs never got past their allocations";
    EXPECT_GT(failed, 20u) << "too few failed runs: is the preload working?";
}

// Limits of the address space from below what the program needs to start up to more than it needs: every run
// that starts ends whole or with the report.
TEST(ImportAllocFailureE2E, ALimitedAddressSpaceEndsWithTheReport) {
    if (allocator_replaced()) GTEST_SKIP() << "the allocator is replaced in this build";
    std::string csv = "IDCode,name\n";
    for (int i = 0; i < 300000; ++i) csv += "key" + std::to_string(i) + ",Person\n";
    e2e::run_request request;
    request.program = "/bin/sh";
    request.env = {std::string("IMPORT=") + BRIMOX_IMPORT_BINARY};
    request.files = {{"in.csv", csv}, {"out.dat", "old"}};
    request.args = {"-c", "exec $IMPORT --key IDCode in.csv -o out.dat"};
    const e2e::run_result clean = e2e::run(request);
    ASSERT_EQ(clean.status, 0) << clean.err;
    unsigned reported = 0;
    for (unsigned megabytes = 8; megabytes <= 160; megabytes += 8) {
        request.args = {"-c", "ulimit -v " + std::to_string(megabytes * 1024) + " && exec $IMPORT --key IDCode "
                              "in.csv -o out.dat"};
        const e2e::run_result r = e2e::run(request);
        // too little to load the program at all
        if (r.status == 127 && r.err.find("error while loading shared libraries") != std::string::npos) continue;
        expect_whole_or_nothing(r, clean, std::to_string(megabytes) + " MB");
        if (r.status == 1) ++reported;
    }
    EXPECT_GT(reported, 0u) << "no limit was tight enough";
}

}  // namespace
