// RIB read back through the strict reader, for tests that check what an export wrote.
#pragma once

#include <filesystem>
#include <string>
#include <vector>

#include "tools/rib_lint/rib_lint.h"

namespace testkit {

namespace fs = std::filesystem;

// The requests of a RIB text or file after ribout's "version" line; a stream the strict reader
// refuses fails the test (with where and why) and gives what was read up to the fault.
std::vector<riblint::Request> requestsOfText(const std::string& rib);
std::vector<riblint::Request> requestsOf(const fs::path& file);

// The names of the requests, in order.
std::vector<std::string> namesOf(const std::vector<riblint::Request>& requests);
// The requests called `name`, in order.
std::vector<riblint::Request> only(const std::vector<riblint::Request>& requests,
                                   const std::string& name);

}  // namespace testkit
