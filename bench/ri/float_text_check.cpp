// Checks ribout's text of every finite float, all 2^32 bit patterns, against std::to_chars.
//
// The patterns are split over worker processes (ribout keeps one stream per process). Each
// worker writes its share through RiSurface float arrays to standard output, a pipe that a
// thread of the same worker reads back: every number must be, byte for byte, the text that
// std::to_chars gives under ribout's rules (whole numbers below 100000 as integers, which
// to_chars writes the same; from 2^31 on, the scientific form). Run by hand (about a minute on
// 15 cores); it prints what it checked and exits 1 on any difference.
//
//   float_text_check [processes] [first last]     (bit patterns in hex, default 0 ffffffff)
#include <sys/mman.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <charconv>
#include <chrono>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

#include "ri/ri.h"

namespace {

constexpr std::size_t ArrayLength = 1 << 16;

// ribout's text as it was made before its own conversion: std::to_chars, with whole numbers
// below 100000 as integers (the same text) and magnitudes from 2^31 on in scientific form.
char* referenceText(char* p, float value) {
    char* end = p + 32;
    if (value > -100000.0f && value < 100000.0f) {
        const int whole = static_cast<int>(value);
        if (static_cast<float>(whole) == value && (whole != 0 || !std::signbit(value)))
            return std::to_chars(p, end, whole).ptr;
    }
    if (value >= 2147483648.0f || value <= -2147483648.0f)
        return std::to_chars(p, end, value, std::chars_format::scientific).ptr;
    return std::to_chars(p, end, value).ptr;
}

float floatOf(std::uint64_t bits) {
    const auto narrow = static_cast<std::uint32_t>(bits);
    float value;
    std::memcpy(&value, &narrow, sizeof value);
    return value;
}

// The finite floats of [next, last], at most ArrayLength of them, from `next` on.
std::size_t nextFinite(std::uint64_t& next, std::uint64_t last, std::vector<float>& out) {
    out.clear();
    while (next <= last && out.size() < ArrayLength) {
        const float value = floatOf(next++);
        if (std::isfinite(value)) out.push_back(value);
    }
    return out.size();
}

struct Result {
    std::uint64_t checked = 0;
    std::uint64_t differ = 0;
    std::uint32_t firstBits = 0;
    char firstText[48] = {};
    char firstExpected[48] = {};
    bool complete = false;
};

// Reads the RIB of one worker and compares every number with its reference text.
void compareStream(std::FILE* rib, std::uint64_t first, std::uint64_t last, Result& result) {
    std::vector<float> expected;
    std::uint64_t next = first;
    char* line = nullptr;
    std::size_t capacity = 0;
    while (nextFinite(next, last, expected) != 0) {
        // The header lines come first.
        ssize_t length;
        do {
            length = ::getline(&line, &capacity, rib);
        } while (length > 0 && std::string_view(line).rfind("Surface ", 0) != 0);
        if (length <= 0) break;
        std::string_view text(line, static_cast<std::size_t>(length));
        // Surface "s" "uniform float[n] v" [values]
        const std::size_t open = text.find("\" [");
        const std::size_t close = text.rfind(']');
        if (open == std::string_view::npos || close == std::string_view::npos) break;
        text = text.substr(open + 3, close - open - 3);
        for (const float value : expected) {
            const std::size_t space = std::min(text.find(' '), text.size());
            const std::string_view got = text.substr(0, space);
            text.remove_prefix(std::min(space + 1, text.size()));
            char reference[32];
            const std::string_view want(
                reference, static_cast<std::size_t>(referenceText(reference, value) - reference));
            ++result.checked;
            if (got != want) {
                if (result.differ++ == 0) {
                    std::memcpy(&result.firstBits, &value, sizeof value);
                    got.copy(result.firstText, std::min(got.size(), sizeof result.firstText - 1));
                    want.copy(result.firstExpected, sizeof result.firstExpected - 1);
                }
            }
        }
    }
    std::free(line);
    result.complete = next > last;
}

// One worker: ribout writes [first, last] into a pipe that a thread reads and checks.
int runWorker(std::uint64_t first, std::uint64_t last, Result& result) {
    int fds[2];
    if (::pipe(fds) != 0 || ::dup2(fds[1], STDOUT_FILENO) < 0) return 2;
    ::close(fds[1]);
    std::FILE* rib = ::fdopen(fds[0], "r");
    if (rib == nullptr) return 2;
    std::thread reader([&] { compareStream(rib, first, last, result); });

    RiBegin(RI_NULL);
    std::vector<float> values;
    std::uint64_t next = first;
    std::string token;
    while (nextFinite(next, last, values) != 0) {
        token = "uniform float[" + std::to_string(values.size()) + "] v";
        RiSurface(const_cast<RtToken>("s"), const_cast<RtToken>(token.c_str()), values.data(),
                  RI_NULL);
    }
    RiEnd();
    ::close(STDOUT_FILENO);
    reader.join();
    std::fclose(rib);
    return result.complete && result.differ == 0 ? 0 : 1;
}

}  // namespace

int main(int argc, char** argv) {
    const unsigned cores = std::max(2u, std::thread::hardware_concurrency());
    const int processes = argc > 1 ? std::atoi(argv[1]) : static_cast<int>(cores / 2);
    const std::uint64_t first = argc > 3 ? std::strtoull(argv[2], nullptr, 16) : 0;
    const std::uint64_t last = argc > 3 ? std::strtoull(argv[3], nullptr, 16) : 0xFFFFFFFF;
    if (processes < 1 || last > 0xFFFFFFFF || first > last) {
        std::fprintf(stderr, "usage: float_text_check [processes] [first last]\n");
        return 2;
    }
    const auto start = std::chrono::steady_clock::now();
    void* shared = ::mmap(nullptr, sizeof(Result) * static_cast<std::size_t>(processes),
                          PROT_READ | PROT_WRITE, MAP_SHARED | MAP_ANONYMOUS, -1, 0);
    if (shared == MAP_FAILED) return 2;
    auto* results = new (shared) Result[static_cast<std::size_t>(processes)];

    std::fflush(stdout);
    const std::uint64_t total = last - first + 1;
    std::vector<pid_t> workers;
    for (int w = 0; w < processes; ++w) {
        const std::uint64_t from = first + total * static_cast<std::uint64_t>(w) / processes;
        const std::uint64_t to = first + total * static_cast<std::uint64_t>(w + 1) / processes;
        if (from == to) continue;
        const pid_t pid = ::fork();
        if (pid < 0) return 2;
        if (pid == 0) ::_exit(runWorker(from, to - 1, results[w]));
        workers.push_back(pid);
    }
    bool failed = false;
    for (const pid_t pid : workers) {
        int status = 0;
        ::waitpid(pid, &status, 0);
        failed |= !WIFEXITED(status) || WEXITSTATUS(status) != 0;
    }

    std::uint64_t checked = 0;
    std::uint64_t differ = 0;
    for (int w = 0; w < processes; ++w) {
        checked += results[w].checked;
        differ += results[w].differ;
        if (results[w].differ != 0) {
            std::printf(
                "bits %08x: ribout wrote \"%s\", std::to_chars \"%s\" (%llu in its share)\n",
                results[w].firstBits, results[w].firstText, results[w].firstExpected,
                static_cast<unsigned long long>(results[w].differ));
        }
    }
    const std::chrono::duration<double> took = std::chrono::steady_clock::now() - start;
    std::printf(
        "bit patterns %08llx to %08llx: %llu finite floats checked, %llu differ, %d "
        "processes, %.1f s\n",
        static_cast<unsigned long long>(first), static_cast<unsigned long long>(last),
        static_cast<unsigned long long>(checked), static_cast<unsigned long long>(differ),
        processes, took.count());
    if (failed && differ == 0) std::printf("a worker did not finish its share\n");
    return failed || differ != 0 ? 1 : 0;
}
