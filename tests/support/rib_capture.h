// The RIB that ribout writes for requests made in this process, captured and read back.
#pragma once

#include <functional>
#include <string>
#include <vector>

#include "tests/support/rib_read.h"

namespace testkit {

struct CapturedRib {
    std::string text;  // the stream as written, header lines included

    // The requests after the "version" line, through the strict reader: a stream it refuses
    // fails the test.
    std::vector<riblint::Request> requests() const { return requestsOfText(text); }
};

// Runs `requests` between RiBegin on a scratch file and RiEnd and returns what was written.
// Errors go to whatever handler is installed.
CapturedRib captureRib(const std::function<void()>& requests);

}  // namespace testkit
