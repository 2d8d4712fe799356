#include "tests/support/rib_capture.h"

#include <unistd.h>

#include <atomic>
#include <filesystem>

#include "ri/ri.h"
#include "tests/support/files.h"
#include "tests/support/scratch_dir.h"

namespace testkit {

CapturedRib captureRib(const std::function<void()>& requests) {
    // The file goes even when `requests` throws (a throwing error handler); the stream is then
    // left to the caller, whose handler would throw again from RiEnd.
    struct ScratchFile {
        std::filesystem::path path;
        ~ScratchFile() {
            std::error_code ec;
            std::filesystem::remove(path, ec);
        }
    };
    static std::atomic<int> counter{0};
    const ScratchFile file{std::filesystem::temp_directory_path() /
                           ("quillet_rib_" + currentTestName() + "_" + std::to_string(::getpid()) +
                            "_" + std::to_string(counter++) + ".rib")};
    std::string name = file.path.string();
    RiBegin(name.data());
    requests();
    RiEnd();
    return CapturedRib{readFile(file.path)};
}

}  // namespace testkit
