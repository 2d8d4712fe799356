// What the code under test writes to standard error, for tests that run it in this process.
#pragma once

#include <string>

namespace testkit {

// From construction on, standard error (descriptor 2, so C's stderr, std::cerr and raw writes
// alike) goes to a file; text() ends the capture and returns what was written. The destructor
// ends it too, so an assertion that leaves a test early never leaves standard error captured.
class StderrCapture {
  public:
    StderrCapture();
    ~StderrCapture();
    StderrCapture(const StderrCapture&) = delete;
    StderrCapture& operator=(const StderrCapture&) = delete;

    // What was written since construction; the first call ends the capture, later calls return
    // the same text.
    std::string text();

  private:
    void stop();
    int saved_ = -1;
    std::string file_;
    std::string text_;
};

}  // namespace testkit
