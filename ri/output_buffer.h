// The byte sink of a RIB stream: one large buffer in front of a file descriptor, optionally
// through a gzip compressor.
#pragma once

#include <sys/types.h>

#include <cstddef>
#include <memory>
#include <string>
#include <string_view>

#include "io/replacing_file.h"

namespace ribout {

// Collects output in a 1 MiB buffer and hands it to write(2) when full, at flush() and at
// close(). The first failing write is remembered (its errno); from then on output is dropped,
// so a full disk costs one error, not one per request. Until open() succeeds, output is dropped.
//
// A file is written whole or not at all (fileio::ReplacingFile): to a temporary beside it that
// close() renames over the name once everything is written and synced. A failed write, abandon()
// and the destructor of a stream never closed remove the temporary, so the name keeps the file
// it had before. Standard output and devices are written directly; what reached them stays.
//
// With gzip on, every buffer that leaves is compressed into a gzip member of its own; the file
// reads as their contents one after another.
class OutputBuffer {
  public:
    static constexpr std::size_t Capacity = std::size_t{1} << 20;

    OutputBuffer();
    ~OutputBuffer();
    OutputBuffer(const OutputBuffer&) = delete;
    OutputBuffer& operator=(const OutputBuffer&) = delete;

    // Opens `path` for writing (null or empty: standard output, not closed at close()). The
    // path is used as given: nothing in it is interpreted. Returns 0 or errno; openProblem()
    // may then say more than the errno does.
    [[nodiscard]] int open(const char* path);
    const std::string& openProblem() const { return file_.problem(); }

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
    // Bytes free at the cursor before the buffer must drain.
    std::size_t room() const { return static_cast<std::size_t>(end_ - cursor_); }

    void put(char c) { *reserve(1) = c, ++cursor_; }
    void put(std::string_view text);

    // Writes out what is buffered; returns false when this or an earlier write failed.
    bool flush();
    // Flushes and closes the file, renaming it into place; returns 0 or the errno of the first
    // failure (then nothing replaced the file under the name).
    [[nodiscard]] int close();
    // Closes without keeping the file: what is buffered is dropped and the temporary removed.
    void abandon();

    // errno of the first failed write, 0 while none failed.
    int writeError() const { return writeError_; }
    // True when close() or abandon() dropped a file being written: its name keeps what it held.
    bool removedPartial() const { return removedPartial_; }

  private:
    struct Compressor;

    void drain();
    // Starts the disk writing what a file has been given since the last start, every few MiB.
    void startWriteback();
    void writeAll(const char* p, std::size_t left);
    // Compresses `n` bytes at `p` (finishing the member when `finish`) and writes the result.
    void compress(const char* p, std::size_t n, bool finish);

    std::unique_ptr<char[]> data_;
    char* cursor_;
    char* end_;
    int fd_ = -1;
    static constexpr off_t WritebackStep = off_t{8} << 20;
    off_t written_ = 0;
    off_t writebackFrom_ = 0;
    int writeError_ = 0;
    bool started_ = false;
    bool removedPartial_ = false;
    fileio::ReplacingFile file_;
    std::unique_ptr<Compressor> gzip_;
};

}  // namespace ribout
