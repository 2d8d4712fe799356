// The ribout tests' helpers: requests run into a stream and its text read back, the errors
// reported recorded, and writable strings for the interface's arguments.
#pragma once

#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "ri/ri.h"
#include "tests/support/files.h"

namespace ribtest {

struct ReportedError {
    int code;
    int severity;
    std::string message;
};

// Errors reported to recordError since the last clearErrors.
std::vector<ReportedError>& reportedErrors();
void clearErrors();
RtVoid recordError(RtInt code, RtInt severity, char* message);
// Throws the message as std::string, as the plug-in's handler does.
RtVoid throwError(RtInt code, RtInt severity, char* message);

// A fresh path, ending in `leaf`, in a scratch folder this test executable removes when it ends.
std::string tempPath(std::string_view leaf);
using testkit::readFile;

// The stream's text after the two header lines.
inline constexpr std::string_view Header = "##RenderMan RIB-Structure 1.0\nversion 3.03\n";
std::string body(const std::string& rib);

// Runs `requests` between RiBegin and RiEnd and returns the body; a stream the strict reader
// refuses fails the test.
std::string ribOf(const std::function<void()>& requests);

// Reads the RIB string literal that starts at text[pos] (a '"'); returns its value and sets
// `end` past the closing quote. Fails the test on a malformed literal.
std::string readRibString(std::string_view text, std::size_t pos, std::size_t* end);

// Writable C strings for the RtString/RtToken arguments of the interface.
class CStrings {
  public:
    char* operator()(std::string text);

  private:
    std::vector<std::unique_ptr<std::string>> kept_;
};

// Installs recordError and clears the record; on exit closes any stream left open.
class RibTest : public ::testing::Test {
  protected:
    void SetUp() override;
    void TearDown() override;
    CStrings str;
};

}  // namespace ribtest
