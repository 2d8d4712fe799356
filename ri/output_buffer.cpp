// The byte sink of a RIB stream.
#include "ri/output_buffer.h"

#include <fcntl.h>
#include <libdeflate.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>

namespace ribout {

// RIB is repetitive text or regular binary: the fastest levels already shrink it several times
// over, and the higher ones cost far more time than they save bytes.
constexpr int GzipLevel = 1;

// libdeflate compresses whole buffers, so every buffer that leaves becomes a gzip member of its
// own; a gzip file of several members reads as their contents one after another. On RIB it is
// more than twice as fast as zlib's streaming deflate at the same level and a little smaller.
struct OutputBuffer::Compressor {
    libdeflate_compressor* compressor = libdeflate_alloc_compressor(GzipLevel);
    std::size_t room = compressor ? libdeflate_gzip_compress_bound(compressor, Capacity) : 0;
    std::unique_ptr<char[]> out{new char[room]};
    bool ready = compressor != nullptr;
    bool anyMember = false;

    ~Compressor() {
        if (compressor) libdeflate_free_compressor(compressor);
    }
};

OutputBuffer::OutputBuffer()
    : data_(new char[Capacity]), cursor_(data_.get()), end_(data_.get() + Capacity) {}

// A stream never ended was never complete: a file keeps what it held before; standard output
// and devices get what is buffered, as stdio gives at exit.
OutputBuffer::~OutputBuffer() {
    if (fd_ < 0) return;
    if (!file_.direct()) {
        abandon();
        return;
    }
    drain();
    if (gzip_ && writeError_ == 0) compress(nullptr, 0, true);
    file_.discard();
}

int OutputBuffer::open(const char* path) {
    if (path == nullptr || *path == '\0') {
        // Anything the process already printed through stdio must come first.
        std::fflush(stdout);
        file_.openStandardOutput();
    } else if (const int error = file_.open(path); error != 0) {
        return error;
    }
    fd_ = file_.fd();
    written_ = 0;
    writebackFrom_ = 0;
    return 0;
}

bool OutputBuffer::setGzip(bool on) {
    if (started_) return false;
    if (!on) {
        gzip_.reset();
        return true;
    }
    if (gzip_) return true;
    auto compressor = std::make_unique<Compressor>();
    if (!compressor->ready) return false;
    gzip_ = std::move(compressor);
    return true;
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

void OutputBuffer::writeAll(const char* p, std::size_t left) {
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
        written_ += n;
    }
}

void OutputBuffer::compress(const char* p, std::size_t n, bool finish) {
    // Every member is whole, so finishing only has to make sure the file holds one.
    if (n == 0 && (!finish || gzip_->anyMember)) return;
    const std::size_t produced =
        libdeflate_gzip_compress(gzip_->compressor, p, n, gzip_->out.get(), gzip_->room);
    if (produced == 0) {
        writeError_ = EIO;
        return;
    }
    gzip_->anyMember = true;
    writeAll(gzip_->out.get(), produced);
}

void OutputBuffer::drain() {
    const char* p = data_.get();
    std::size_t left = static_cast<std::size_t>(cursor_ - p);
    cursor_ = data_.get();
    if (fd_ < 0 || writeError_ != 0 || left == 0) return;
    started_ = true;
    if (gzip_)
        compress(p, left, false);
    else
        writeAll(p, left);
    startWriteback();
}

// close() syncs the file before renaming it; handing the disk what is written as it goes
// spares most of that wait at the end, where the kernel would otherwise keep it all in memory.
void OutputBuffer::startWriteback() {
    if (file_.direct() || writeError_ != 0 || written_ - writebackFrom_ < WritebackStep) return;
    // Only a hint: the sync at close() is what counts, so a failure here changes nothing.
    (void)::sync_file_range(fd_, writebackFrom_, written_ - writebackFrom_, SYNC_FILE_RANGE_WRITE);
    writebackFrom_ = written_;
}

bool OutputBuffer::flush() {
    drain();
    return writeError_ == 0;
}

int OutputBuffer::close() {
    drain();
    if (gzip_ && fd_ >= 0 && writeError_ == 0) compress(nullptr, 0, true);
    if (fd_ >= 0) {
        if (writeError_ != 0) {
            removedPartial_ = !file_.direct();
            file_.discard();
        } else if (const int error = file_.commit(); error != 0) {
            writeError_ = error;
            removedPartial_ = !file_.direct();
        }
    }
    fd_ = -1;
    gzip_.reset();
    return writeError_;
}

void OutputBuffer::abandon() {
    cursor_ = data_.get();
    if (fd_ >= 0) {
        removedPartial_ = !file_.direct();
        file_.discard();
    }
    fd_ = -1;
    gzip_.reset();
}

}  // namespace ribout
