/*
 * Redirects descriptor 2 to a temporary file and puts it back. The constructor keeps a duplicate
 * of the old descriptor in saved_, and stop(), reached from text() or the destructor, restores it
 * and reads the file.
 */
#include "tests/support/stderr_capture.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <iostream>

#include "tests/support/files.h"

namespace testkit {

StderrCapture::StderrCapture() {
    char name[] = "/tmp/quillet_stderr_XXXXXX";
    const int fd = ::mkstemp(name);
    if (fd < 0) {
        ADD_FAILURE() << "cannot make a file to capture standard error";
        return;
    }
    file_ = name;
    // Text still buffered from before the capture must leave now, or it would land in the file.
    std::cerr.flush();
    std::fflush(stderr);
    saved_ = ::dup(STDERR_FILENO);
    ::dup2(fd, STDERR_FILENO);
    ::close(fd);
}

StderrCapture::~StderrCapture() { stop(); }

void StderrCapture::stop() {
    // Negative when no capture is running: mkstemp failed, or an earlier call already ended it.
    if (saved_ < 0) return;
    std::cerr.flush();
    std::fflush(stderr);
    ::dup2(saved_, STDERR_FILENO);
    ::close(saved_);
    saved_ = -1;
    text_ = readFile(file_);
    ::unlink(file_.c_str());
}

std::string StderrCapture::text() {
    stop();
    return text_;
}

}  // namespace testkit
