/*
 * Puts RIB text or a RIB file through the strict reader, reports a refusal as a test failure, and
 * gives back a plain list of requests. Both readers share the step that drops a leading "version",
 * so tests can index from the first request after it.
 */
#include "tests/support/rib_read.h"

#include <gtest/gtest.h>

namespace testkit {

namespace {

// Moves the list out of `result`, which the caller must not read for requests afterwards. Only a
// "version" in first place is dropped; one further on stays.
std::vector<riblint::Request> afterVersion(riblint::Result& result) {
    std::vector<riblint::Request>& requests = result.requests;
    if (!requests.empty() && requests.front().name == "version") requests.erase(requests.begin());
    return std::move(requests);
}

}  // namespace

std::vector<riblint::Request> requestsOfText(const std::string& rib) {
    riblint::Result result = riblint::lint(rib);
    EXPECT_TRUE(result.ok) << result.error << "\n" << rib.substr(0, 2000);
    return afterVersion(result);
}

std::vector<riblint::Request> requestsOf(const fs::path& file) {
    riblint::Result result = riblint::lintFile(file.string());
    EXPECT_TRUE(result.ok) << file << ": " << result.error;
    return afterVersion(result);
}

std::vector<std::string> namesOf(const std::vector<riblint::Request>& requests) {
    std::vector<std::string> names;
    for (const riblint::Request& request : requests) names.push_back(request.name);
    return names;
}

std::vector<riblint::Request> only(const std::vector<riblint::Request>& requests,
                                   const std::string& name) {
    std::vector<riblint::Request> found;
    for (const riblint::Request& request : requests)
        if (request.name == name) found.push_back(request);
    return found;
}

}  // namespace testkit
