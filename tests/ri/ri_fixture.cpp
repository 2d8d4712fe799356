/*
 * Captures what interface requests write and turns it into text a test can compare. ribOf records
 * a stream, has it parsed and removes the header through body, so expectations hold just the
 * test's own requests. Errors travel separately, through one list shared by the whole executable:
 * the handlers append to it and RibTest empties it before each test.
 */
#include "tests/ri/ri_fixture.h"

#include <atomic>

#include "tests/support/rib_capture.h"
#include "tests/support/scratch_dir.h"

namespace ribtest {

std::vector<ReportedError>& reportedErrors() {
    static std::vector<ReportedError> errors;
    return errors;
}

void clearErrors() { reportedErrors().clear(); }

RtVoid recordError(RtInt code, RtInt severity, char* message) {
    reportedErrors().push_back({code, severity, message != nullptr ? message : ""});
}

RtVoid throwError(RtInt code, RtInt severity, char* message) {
    recordError(code, severity, message);
    throw std::string(message);
}

std::string tempPath(std::string_view leaf) {
    // Both statics last until the executable ends, so the folder outlives the test that first
    // asked for it and the counter keeps rising. Two calls for a.rib in one test still differ, for
    // example in _0_a.rib and _1_a.rib.
    static const testkit::ScratchDir scratch;
    static std::atomic<int> counter{0};
    return (scratch / (testkit::currentTestName() + "_" + std::to_string(counter++) + "_" +
                       std::string(leaf)))
        .string();
}

std::string body(const std::string& rib) {
    if (rib.compare(0, Header.size(), Header) != 0) {
        ADD_FAILURE() << "stream does not start with the header: " << rib.substr(0, 80);
        // After a mismatch the whole text goes back, so the caller's comparison still shows what
        // was written.
        return rib;
    }
    return rib.substr(Header.size());
}

std::string ribOf(const std::function<void()>& requests) {
    const testkit::CapturedRib rib = testkit::captureRib(requests);
    // Called for its strict parse alone; the parsed requests are dropped.
    rib.requests();
    return body(rib.text);
}

std::string readRibString(std::string_view text, std::size_t pos, std::size_t* end) {
    std::string value;
    if (pos >= text.size() || text[pos] != '"') {
        ADD_FAILURE() << "no string literal at " << pos;
        return value;
    }
    std::size_t i = pos + 1;
    while (i < text.size() && text[i] != '"') {
        char c = text[i++];
        if (c == '\n') ADD_FAILURE() << "raw newline inside a string literal";
        if (c != '\\') {
            value += c;
            continue;
        }
        // The text ended right after a backslash; the check after the loop reports the literal as
        // not closed.
        if (i >= text.size()) break;
        char e = text[i++];
        switch (e) {
            case 'n':
                value += '\n';
                break;
            case 'r':
                value += '\r';
                break;
            case 't':
                value += '\t';
                break;
            case 'b':
                value += '\b';
                break;
            case 'f':
                value += '\f';
                break;
            case '"':
                value += '"';
                break;
            case '\\':
                value += '\\';
                break;
            default:
                if (e >= '0' && e <= '7' && i + 1 < text.size()) {
                    // Three octal digits make one byte: \037 gives 0 * 64 + 3 * 8 + 7 = 31.
                    int code = (e - '0') * 64 + (text[i] - '0') * 8 + (text[i + 1] - '0');
                    value += static_cast<char>(code);
                    i += 2;
                } else {
                    ADD_FAILURE() << "unknown escape \\" << e;
                }
        }
    }
    if (i >= text.size()) ADD_FAILURE() << "string literal not closed";
    if (end != nullptr) *end = i + 1;
    return value;
}

char* CStrings::operator()(std::string text) {
    // Each string has its own heap object, so pointers handed out earlier stay valid when the
    // vector grows. Moving a short string could move its characters too.
    kept_.push_back(std::make_unique<std::string>(std::move(text)));
    return kept_.back()->data();
}

void RibTest::SetUp() {
    RiErrorHandler(recordError);
    clearErrors();
}

void RibTest::TearDown() {
    // A test that failed half-way may leave its stream open; close it quietly.
    RiErrorHandler(RiErrorIgnore);
    // Runs with errors ignored, so nothing RiEnd reports reaches the record or the output.
    RiEnd();
    RiErrorHandler(RiErrorPrint);
}

}  // namespace ribtest
