/*
 * Fills a buffer from a file with positioned reads running in parallel. readFileAt cuts the range
 * into pieces, sideBySide runs them, and each calls readAt for its own part of the buffer and its
 * own result slot, so no lock is needed. Once all threads are joined, the results are added up in
 * file order.
 */
#include "io/file_read.h"

#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <system_error>
#include <thread>
#include <vector>

namespace fileio {

ReadResult readAt(int fd, char* to, std::size_t size, std::uint64_t offset) {
    ReadResult result;
    while (result.bytes < size) {
        // pread takes its offset as an argument and leaves the descriptor's position alone, so
        // threads can share fd.
        const ssize_t r = ::pread(fd, to + result.bytes, size - result.bytes,
                                  static_cast<off_t>(offset + result.bytes));
        if (r < 0 && errno == EINTR) continue;
        if (r < 0) result.error = errno;
        if (r <= 0) break;
        result.bytes += static_cast<std::size_t>(r);
    }
    return result;
}

ReadResult readFileAt(int fd, char* to, std::size_t size, std::uint64_t threads,
                      std::size_t pieceBytes) {
    const std::size_t pieces = static_cast<std::size_t>(std::max<std::uint64_t>(
        1, std::min<std::uint64_t>({threads, 64, size / std::max<std::size_t>(pieceBytes, 1)})));
    // Pieces of whole huge pages where they are that large, the last one taking the rest.
    constexpr std::size_t HugePage = std::size_t{2} << 20;
    // For 100 MiB, 16 MiB pieces and 8 threads there are 6 pieces; the share of 16.7 MiB rounds
    // down to 16 and the last piece takes 20.
    std::size_t share = size / pieces;
    if (share >= HugePage) share &= ~(HugePage - 1);
    std::vector<ReadResult> results(pieces);
    auto readPiece = [&](std::size_t k) {
        const std::size_t begin = k * share;
        const std::size_t end = k + 1 == pieces ? size : begin + share;
        results[k] = readAt(fd, to + begin, end - begin, begin);
    };
    sideBySide(pieces, readPiece);

    ReadResult whole;
    for (std::size_t k = 0; k < pieces; ++k) {
        if (results[k].error != 0) return {0, results[k].error};
        whole.bytes += results[k].bytes;
        const std::size_t expected = k + 1 == pieces ? size - k * share : share;
        // Bytes after a short piece would leave a gap, so they are not counted.
        if (results[k].bytes < expected) break;  // the file ended here
    }
    return whole;
}

void sideBySide(std::size_t pieces, const std::function<void(std::size_t)>& work) {
    std::vector<std::thread> workers;
    try {
        for (std::size_t k = 1; k < pieces; ++k) workers.emplace_back(work, k);
    } catch (const std::system_error&) {
        // No more threads: this one takes the pieces that have none.
    }
    // Workers hold pieces 1 to workers.size(), so the next index is the first without a thread.
    for (std::size_t k = workers.size() + 1; k < pieces; ++k) work(k);
    if (pieces > 0) work(0);
    for (std::thread& w : workers) w.join();
}

}  // namespace fileio
