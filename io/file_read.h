// Reading a whole file into memory quickly.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>

namespace fileio {

struct ReadResult {
    std::size_t bytes = 0;  // read from the start before the file ended
    int error = 0;          // errno of the first read that failed; 0 when none did
};

// Reads `size` bytes of fd from `offset` on into `to`, again after a read that was interrupted or
// gave less; stops early at the end of the file or at an error.
ReadResult readAt(int fd, char* to, std::size_t size, std::uint64_t offset);

// Reads up to `size` bytes of fd from its start into `to`, in pieces of at least `pieceBytes`
// read side by side by up to `threads` threads: a file of hundreds of megabytes is copied, and
// the memory it goes to faulted in, several times faster than by one thread. A file that ends
// early gives what it held up to its end.
ReadResult readFileAt(int fd, char* to, std::size_t size, std::uint64_t threads,
                      std::size_t pieceBytes = std::size_t{16} << 20);

// Runs work(0) to work(pieces - 1) side by side: each piece on a thread of its own, the first on
// the calling thread, which also takes the pieces no thread could be made for. Returns when all
// are done. `work` must not throw.
void sideBySide(std::size_t pieces, const std::function<void(std::size_t)>& work);

}  // namespace fileio
