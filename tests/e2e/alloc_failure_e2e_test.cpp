// End-to-end: a merge and a /create with one allocation failed, for every allocation they make in turn.
#include "merge_texts.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <regex>
#include <string>

namespace {

// The n-th allocation of each process fails in a run with this environment (see tests/shim/alloc_failure.cpp);
// the file "fired" in the run's directory tells that a failure was made.
std::vector<std::string> failing_allocation(unsigned n) {
    return {std::string("LD_PRELOAD=") + BRIMOX_ALLOC_FAILURE_SHIM, "BRIMOX_FAIL_ALLOC=" + std::to_string(n),
            "BRIMOX_FAIL_ALLOC_LOG=fired"};
}

testing::AssertionResult ends_with_out_of_memory(const std::string& err) {
    // The report may name the input being read on a further line.
    static const std::regex report(
        "FATAL ERROR: OOPS! Out of memory\nat line [0-9]+ in file [a-z]+\n(in file [^\n]+\n)?$");
    if (std::regex_search(err, report)) return testing::AssertionSuccess();
    return testing::AssertionFailure() << "standard error does not end with the out-of-memory report:\n" << err;
}

// Runs the request with its 1st, 2nd, ... allocation failed until a run makes no failure. Each run ends with the
// out-of-memory report and status 1, or completes as the run without a failure does; none dies by a signal.
void fail_every_allocation(const e2e::run_request& request) {
    const e2e::run_result clean = e2e::run(request);
    ASSERT_EQ(clean.status, 0) << clean.err;
    constexpr unsigned MAX_RUNS = 5000;
    unsigned n = 1;
    for (; n <= MAX_RUNS; ++n) {
        e2e::run_request failing = request;
        const std::vector<std::string> env = failing_allocation(n);
        failing.env.insert(failing.env.end(), env.begin(), env.end());
        const e2e::run_result r = e2e::run(failing);
        const bool fired = r.has("fired");
        ASSERT_LT(r.status, 128) << "allocation " << n << " failed: died by signal " << r.status - 128 << "\n"
                                 << r.err;
        if (r.status == 1) {
            ASSERT_TRUE(fired) << r.err;
            ASSERT_TRUE(ends_with_out_of_memory(r.err)) << "allocation " << n;
            continue;
        }
        ASSERT_EQ(r.status, 0) << "allocation " << n << "\n" << r.err;
        EXPECT_EQ(r.out, clean.out) << "allocation " << n;
        EXPECT_EQ(r.err, clean.err) << "allocation " << n;
        if (!fired) break;  // the run had fewer allocations than n
    }
    EXPECT_LE(n, MAX_RUNS) << "the runs never got past their allocations";
    EXPECT_GT(n, 20u) << "too few allocations: is the preload working?";
}

bool allocator_replaced() {
#ifdef BRIMOX_SANITIZED
    return true;  // the sanitizer's allocator does not go through the preload
#else
    return std::getenv("BRIMOX_TEST_WRAPPER") != nullptr;  // nor does a memory checker's
#endif
}

const std::map<std::string, std::string> FILES = {
    {"letter", "Dear <name>,\nyour code is <IDCode>.\n"},
    {"search", ".pick. people IDCode\na1\nz*\n"},
    {"people", "IDCode = a1\nname = Ann\n==\nIDCode = b2\nname = Bob\n==\nIDCode = zz\nname = Zed\n==\n"},
};

TEST(AllocFailureE2E, EveryFailedAllocationOfAMergeEndsWithTheReport) {
    if (allocator_replaced()) GTEST_SKIP() << "the allocator is replaced in this build";
    // The defaults' variable too, so that its reading meets the failures as well.
    e2e::run_request request = e2e::merge_request({"letter", "search", "/out=copy"}, "\n", FILES);
    request.env = {"tolvanik.def=/ff"};
    fail_every_allocation(request);
}

TEST(AllocFailureE2E, EveryFailedAllocationOfACreateEndsWithTheReport) {
    if (allocator_replaced()) GTEST_SKIP() << "the allocator is replaced in this build";
    fail_every_allocation(e2e::merge_request({"letter", "/create=mine", "search"}, "\n", FILES));
}

}  // namespace
