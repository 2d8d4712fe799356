// Limits on what one scene or import may take: memory, import time and frame range, each with a
// default a user can change through the environment (README, "Limits").
#pragma once

#include <cstdint>
#include <optional>
#include <string>

namespace orvane {

struct Limit {
    std::uint64_t value = 0;
    std::string error;    // set when the environment gives a value that cannot be read
    std::string setting;  // the variable that changes it, for messages
};

// Bytes one scene (or one import) may take: ORVANE_MEMORY_LIMIT, as bytes, with a K, M, G or T
// suffix (powers of 1024) or as a percentage of the machine's memory; by default half of the
// machine's memory (or of less, where a control group or the process's address-space limit
// allows less).
Limit memoryLimit();
// Seconds an import may run: ORVANE_IMPORT_SECONDS, by default 600.
Limit importSecondsLimit();
// Frames one export may write per camera: ORVANE_MAX_FRAMES, by default 100000.
Limit frameLimit();
// Threads that read the numbers of a scene file's large arrays at once: ORVANE_READ_THREADS, by
// default one a processor, at most 8.
Limit readThreadsLimit();

// The message for `what` needing `bytes` when that is above the memory limit (or the limit's
// setting cannot be read); nothing when it fits. `bytes` is a double so that a product of
// declared counts cannot overflow before it is compared.
std::optional<std::string> memoryProblem(const std::string& what, double bytes);
std::optional<std::string> memoryProblem(const std::string& what, double bytes, const Limit& limit);

// "1.5 GiB", "12 MiB", "800 bytes".
std::string sizeText(double bytes);

// Text quoted from a file for a message, cut to about `most` bytes with the length it had.
std::string quoteCut(const std::string& text, std::size_t most = 80);

}  // namespace orvane
