// The byte sink of a RIB stream: one large buffer in front of a file descriptor, optionally
// through a gzip compressor.
#pragma once

#include <cstddef>
#include <memory>
#include <string>
#include <string_view>

namespace ribout {

// Collects output in a 1 MiB buffer and hands it to write(2) when full, at flush() and at
// close(). The first failing write is remembered (its errno); from then on output is dropped,
// so a full disk costs one error, not one per request. Until open() succeeds, output is dropped.
// The destructor writes out what is left, without a report, and closes the file.
//
// With gzip on, everything that leaves the buffer is compressed into one gzip member, which
// close() ends. A compressed file cut short by a failed write can't be read by anything, so
// close() then removes it: only a regular file that open() created or truncated and that is
// still there under its name, never standard output or a device.
class OutputBuffer {
  public:
    static constexpr std::size_t Capacity = std::size_t{1} << 20;

    OutputBuffer();
    ~OutputBuffer();
    OutputBuffer(const OutputBuffer&) = delete;
    OutputBuffer& operator=(const OutputBuffer&) = delete;

    // Opens `path` for writing, truncating it (null or empty: standard output, not closed at
    // close()). The path is used as given: nothing in it is interpreted. Returns 0 or errno.
    [[nodiscard]] int open(const char* path);

    // Turns gzip compression on or off. Only while nothing has left the buffer yet (false then,
    // and nothing changes). Returns false, too, when the compressor can't be set up.
    [[nodiscard]] bool setGzip(bool on);
    bool gzip() const { return gzip_ != nullptr; }
    // Whether any byte has left the buffer (been written or compressed).
    bool started() const { return started_; }

    // Room for at least `n` bytes (n <= Capacity) at the returned cursor; call advance() with
    // the end of what was written there.
    char* reserve(std::size_t n) {
        if (static_cast<std::size_t>(end_ - cursor_) < n) drain();
        return cursor_;
    }
    void advance(char* newCursor) { cursor_ = newCursor; }

    void put(char c) { *reserve(1) = c, ++cursor_; }
    void put(std::string_view text);

    // Writes out what is buffered; returns false when this or an earlier write failed.
    bool flush();
    // Flushes and closes the file; returns 0 or the errno of the first failure.
    [[nodiscard]] int close();

    // errno of the first failed write, 0 while none failed.
    int writeError() const { return writeError_; }
    // True when close() removed a compressed file that a failed write had cut short.
    bool removedPartial() const { return removedPartial_; }

  private:
    struct Compressor;

    void drain();
    void writeAll(const char* p, std::size_t left);
    // Compresses `n` bytes at `p` (finishing the member when `finish`) and writes the result.
    void compress(const char* p, std::size_t n, bool finish);

    std::unique_ptr<char[]> data_;
    char* cursor_;
    char* end_;
    int fd_ = -1;
    bool ownsFd_ = false;
    int writeError_ = 0;
    bool started_ = false;
    bool removedPartial_ = false;
    std::string path_;
    // The regular file open() opened (device and inode), for removing it; 0 for anything else.
    unsigned long long fileDevice_ = 0;
    unsigned long long fileInode_ = 0;
    std::unique_ptr<Compressor> gzip_;
};

}  // namespace ribout
