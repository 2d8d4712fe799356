// The byte sink of a RIB stream.
#include "ri/output_buffer.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>

namespace ribout {

OutputBuffer::OutputBuffer()
    : data_(new char[Capacity]), cursor_(data_.get()), end_(data_.get() + Capacity) {}

// A stream never ended keeps what its requests wrote, as stdio does at exit.
OutputBuffer::~OutputBuffer() {
    drain();
    if (ownsFd_) ::close(fd_);
}

int OutputBuffer::open(const char* path) {
    if (path == nullptr || *path == '\0') {
        // Anything the process already printed through stdio must come first.
        std::fflush(stdout);
        fd_ = STDOUT_FILENO;
        ownsFd_ = false;
        return 0;
    }
    int fd;
    do {
        fd = ::open(path, O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0666);
    } while (fd < 0 && errno == EINTR);
    if (fd < 0) return errno;
    fd_ = fd;
    ownsFd_ = true;
    return 0;
}

void OutputBuffer::put(std::string_view text) {
    while (!text.empty()) {
        std::size_t room = static_cast<std::size_t>(end_ - cursor_);
        if (room == 0) {
            drain();
            continue;
        }
        std::size_t n = text.size() < room ? text.size() : room;
        std::memcpy(cursor_, text.data(), n);
        cursor_ += n;
        text.remove_prefix(n);
    }
}

void OutputBuffer::drain() {
    const char* p = data_.get();
    std::size_t left = static_cast<std::size_t>(cursor_ - p);
    cursor_ = data_.get();
    if (fd_ < 0 || writeError_ != 0) return;
    while (left > 0) {
        ssize_t n = ::write(fd_, p, left);
        if (n < 0) {
            if (errno == EINTR) continue;
            writeError_ = errno;
            return;
        }
        if (n == 0) {
            writeError_ = EIO;
            return;
        }
        p += n;
        left -= static_cast<std::size_t>(n);
    }
}

bool OutputBuffer::flush() {
    drain();
    return writeError_ == 0;
}

int OutputBuffer::close() {
    drain();
    if (ownsFd_) {
        // Some file systems report a failed write only here.
        if (::close(fd_) != 0 && writeError_ == 0 && errno != EINTR) writeError_ = errno;
        ownsFd_ = false;
    }
    fd_ = -1;
    return writeError_;
}

}  // namespace ribout
