// Limits on memory, import time and frame range, read from the environment.
#include "host/limits.h"

#include <sys/resource.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <thread>

namespace orvane {
namespace {

// The memory this process can have: the machine's, or less where a control group or the
// process's own address-space limit says so.
double machineMemory() {
    // sysconf gives -1 for what it cannot tell, and 4 GiB is then assumed.
    const long pages = ::sysconf(_SC_PHYS_PAGES), pageSize = ::sysconf(_SC_PAGESIZE);
    double memory = pages > 0 && pageSize > 0
                        ? static_cast<double>(pages) * static_cast<double>(pageSize)
                        : 4.0 * (1ull << 30);
    if (std::FILE* group = std::fopen("/sys/fs/cgroup/memory.max", "r")) {
        unsigned long long most = 0;
        // Without a limit the file holds the word "max", which does not read as a number, so the
        // machine's figure stands. A missing file has the same effect.
        if (std::fscanf(group, "%llu", &most) == 1 && most > 0)
            memory = std::min(memory, static_cast<double>(most));
        std::fclose(group);
    }
    rlimit space{};
    if (::getrlimit(RLIMIT_AS, &space) == 0 && space.rlim_cur != RLIM_INFINITY)
        memory = std::min(memory, static_cast<double>(space.rlim_cur));
    return memory;
}

// A whole or decimal number with an optional unit; false for anything else.
bool readNumber(const char* text, double& number, std::string& unit) {
    // strtod sets errno on a range error but never clears it, so an old value would make a good
    // number look bad.
    errno = 0;
    char* end = nullptr;
    number = std::strtod(text, &end);
    // Refuses text with no number in front, and also "inf" and "nan", which strtod accepts.
    if (end == text || errno != 0 || !std::isfinite(number) || number <= 0) return false;
    // All that follows the number is the unit, blanks included, so "4 G" gives " G" and matches no
    // unit later.
    unit = end;
    return true;
}

// An unset or empty variable gives the fallback. A value that cannot be used also leaves the
// fallback in place but fills `error`, which callers have to look at before trusting `value`.
Limit fromEnvironment(const char* variable, std::uint64_t fallback, bool size) {
    Limit limit{fallback, {}, variable};
    const char* text = std::getenv(variable);
    if (!text || !*text) return limit;
    double number = 0;
    std::string unit;
    const char* expected = size ? "a number of bytes, with K, M, G or T, or a percentage of the "
                                  "machine's memory such as 50%"
                                : "a whole number above 0";
    bool good = readNumber(text, number, unit);
    if (good && size) {
        static constexpr std::pair<const char*, double> Units[] = {
            {"", 1},
            {"K", 1024.0},
            {"M", 1024.0 * 1024},
            {"G", 1024.0 * 1024 * 1024},
            {"T", 1024.0 * 1024 * 1024 * 1024}};
        bool known = false;
        // A percentage is turned into bytes here, and no row of Units matches "%", so the loop
        // leaves it alone. 50% of 16 GiB becomes 8 GiB.
        if (unit == "%") {
            known = number <= 100;
            number = machineMemory() * number / 100;
        }
        for (const auto& [name, factor] : Units) {
            // 2G, 2GB and 2GiB all give 2147483648. A bare B is not accepted, because the suffixes
            // are tried only after a named unit.
            if (unit == name ||
                (*name && (unit == std::string(name) + "B" || unit == std::string(name) + "iB"))) {
                known = true;
                number *= factor;
            }
        }
        good = known;
    } else if (good) {
        // Counts take no unit and no fraction: "1e3" passes as 1000, "2.5" does not.
        good = unit.empty() && number == std::floor(number);
    }
    // Tested after the unit is applied, so 0.5K passes as 512 while 0.5 fails. The upper bound
    // lies just under 2^64, which keeps the cast below in range.
    if (!good || number < 1 || number > 1.8e19) {
        limit.error = std::string(variable) + "=" + quoteCut(text) + " is not " + expected;
        return limit;
    }
    limit.value = static_cast<std::uint64_t>(number);
    return limit;
}

}  // namespace

Limit memoryLimit() {
    return fromEnvironment("ORVANE_MEMORY_LIMIT", static_cast<std::uint64_t>(machineMemory() / 2),
                           true);
}

Limit importSecondsLimit() { return fromEnvironment("ORVANE_IMPORT_SECONDS", 600, false); }

Limit frameLimit() { return fromEnvironment("ORVANE_MAX_FRAMES", 100000, false); }

Limit readThreadsLimit() {
    // hardware_concurrency may return 0 when it does not know. The cap of 8 applies to the default
    // only; the variable can ask for more.
    const unsigned processors = std::max(1u, std::thread::hardware_concurrency());
    return fromEnvironment("ORVANE_READ_THREADS", std::min(8u, processors), false);
}

std::string sizeText(double bytes) {
    static const char* const Units[] = {"bytes", "KiB", "MiB", "GiB", "TiB", "PiB", "EiB"};
    int unit = 0;
    // Stops at EiB, the last unit in the table. 1536 becomes 1.5 KiB, and from 10 up the decimal
    // is dropped.
    while (bytes >= 1024 && unit < 6) {
        bytes /= 1024;
        ++unit;
    }
    char text[64];
    if (unit == 0)
        std::snprintf(text, sizeof text, "%.0f bytes", bytes);
    else if (bytes >= 1e6)
        std::snprintf(text, sizeof text, "%.3g %s", bytes, Units[unit]);
    else
        std::snprintf(text, sizeof text, bytes < 10 ? "%.1f %s" : "%.0f %s", bytes, Units[unit]);
    return text;
}

// Reads the environment and the machine's memory on each call. Callers with many checks can fetch
// the limit once and use the overload below.
std::optional<std::string> memoryProblem(const std::string& what, double bytes) {
    return memoryProblem(what, bytes, memoryLimit());
}

std::optional<std::string> memoryProblem(const std::string& what, double bytes,
                                         const Limit& limit) {
    // A setting that could not be read is reported whatever the size asked for, so a typing error
    // does not quietly become the default limit.
    if (!limit.error.empty()) return limit.error;
    if (!(bytes > static_cast<double>(limit.value))) return std::nullopt;
    return what + " needs about " + sizeText(bytes) + ", more than the memory limit of " +
           sizeText(static_cast<double>(limit.value)) + " (set " + limit.setting + " to change it)";
}

// Returns short text unchanged. Longer text is cut to at most `most` bytes, and the note with its
// full size comes on top of that.
std::string quoteCut(const std::string& text, std::size_t most) {
    if (text.size() <= most) return text;
    // Cut before a UTF-8 continuation byte is split.
    std::size_t cut = most;
    while (cut > 0 && (static_cast<unsigned char>(text[cut]) & 0xC0) == 0x80) --cut;
    // text[cut] is the first byte left out, so the cut falls where a character starts. With `most`
    // 1, a two-byte character is dropped whole.
    return text.substr(0, cut) + "... (" + std::to_string(text.size()) + " bytes)";
}

}  // namespace orvane
