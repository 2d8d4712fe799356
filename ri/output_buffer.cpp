// The byte sink of a RIB stream.
#include "ri/output_buffer.h"

#include <unistd.h>
#include <zlib.h>

#include <cerrno>
#include <cstdio>
#include <cstring>

namespace ribout {

// RIB is repetitive text or regular binary: the fastest levels already shrink it several times
// over, and the higher ones cost far more time than they save bytes.
constexpr int GzipLevel = 1;

struct OutputBuffer::Compressor {
    z_stream stream{};
    std::unique_ptr<unsigned char[]> out{new unsigned char[Capacity]};
    bool ready = false;

    Compressor() {
        // 15 window bits plus 16: a gzip header and trailer around the deflate data.
        ready =
            deflateInit2(&stream, GzipLevel, Z_DEFLATED, 15 + 16, 8, Z_DEFAULT_STRATEGY) == Z_OK;
    }
    ~Compressor() {
        if (ready) deflateEnd(&stream);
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
    }
}

void OutputBuffer::compress(const char* p, std::size_t n, bool finish) {
    z_stream& z = gzip_->stream;
    z.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(p));
    z.avail_in = static_cast<uInt>(n);
    for (;;) {
        z.next_out = gzip_->out.get();
        z.avail_out = static_cast<uInt>(Capacity);
        int result = deflate(&z, finish ? Z_FINISH : Z_NO_FLUSH);
        if (result == Z_STREAM_ERROR) {
            writeError_ = EIO;
            return;
        }
        std::size_t produced = Capacity - z.avail_out;
        if (produced > 0) writeAll(reinterpret_cast<const char*>(gzip_->out.get()), produced);
        if (writeError_ != 0) return;
        if (finish ? result == Z_STREAM_END : (z.avail_in == 0 && z.avail_out != 0)) return;
    }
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
