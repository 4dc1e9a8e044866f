// The texts a merge writes to standard error (prompts, banners, pauses) and helpers shared by the merge tests.
#pragma once

#include "harness.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <string>

namespace e2e {

// The first-page prompt for the given restated options, as written before the key is read.
inline std::string first_prompt(const std::string& options) {
    return "\nbrimox " + options +
           "\n------------------------------------------------\n"
           "Press ENTER    -- When ready to print first page\n"
           "      Q        -- To quit merge\n-> ";
}

// The first-page prompt answered with a key that starts the merge.
inline std::string started(const std::string& options) { return first_prompt(options) + "\n"; }

// The pause at a page end, as written before the key is read.
inline const std::string PAUSE =
    "\a\n------------------------------------------------\n"
    "Press ENTER  -- When ready to print next page\n"
    "      R      -- To Reprint this page\n"
    "      Q      -- To quit merge\n-> ";

inline const std::string REPRINTING = "\n----Reprinting page----\n";
inline const std::string MERGE_COMPLETE = "\nMerge complete\n";

// The banner before a letter for a person whose key is as given.
inline std::string banner(const std::string& key) { return "\n--------< letter= " + key + " >----------\n"; }

// The end report of a wanted value that found nobody: its standard-error line and its standard-output line.
inline std::string not_found_err(const std::string& wanted) { return "--------< letter= " + wanted + " >----------\n"; }
inline std::string not_found_out(const std::string& pickname, const std::string& wanted) {
    return "Couldn't find a person whose " + pickname + " matches " + wanted + "\n";
}

// A run of the program with these words, this standard input and these files in its scratch directory.
inline run_request merge_request(std::vector<std::string> args, std::string input,
                           std::map<std::string, std::string> files = {}) {
    run_request request;
    request.args = std::move(args);
    request.input = std::move(input);
    request.files = std::move(files);
    return request;
}

// The same run through "/bin/sh -c script", with the program's path as $0.
inline run_request shell_request(const std::string& script, std::string input, std::map<std::string, std::string> files) {
    run_request request = merge_request({"-c", script, binary()}, std::move(input), std::move(files));
    request.program = "/bin/sh";
    return request;
}

// True when standard error ends with the fatal report of the message from the module (any source line), and
// then with the line that names the input being read when place is given.
inline testing::AssertionResult ends_with_fatal(const std::string& err, const std::string& message,
                                                const std::string& module, const std::string& place = "") {
    const std::string head = "FATAL ERROR: " + message + "\nat line ";
    const std::string tail = " in file " + module + "\n" + (place.empty() ? "" : place + "\n");
    size_t at = err.rfind(head);
    bool ok = at != std::string::npos && err.size() >= tail.size() &&
              err.compare(err.size() - tail.size(), tail.size(), tail) == 0;
    if (ok) {
        size_t digits = at + head.size();
        size_t end = err.size() - tail.size();
        ok = end > digits && err.find_first_not_of("0123456789", digits) == end;
    }
    if (ok) return testing::AssertionSuccess();
    return testing::AssertionFailure() << "standard error does not end with the fatal report \"" << message
                                       << "\" of " << module << ":\n" << err;
}

// An environment of exactly these entries plus the sanitizer settings of the test run (so that a PATH given
// here is the only one the program sees).
inline run_request with_only_env(run_request request, std::vector<std::string> env) {
    for (const char* name : {"ASAN_OPTIONS", "UBSAN_OPTIONS", "LSAN_OPTIONS"})
        if (const char* value = std::getenv(name)) env.push_back(std::string(name) + "=" + value);
    request.env = std::move(env);
    request.clean_env = true;
    return request;
}

}  // namespace e2e
