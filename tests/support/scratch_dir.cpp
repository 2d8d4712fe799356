/*
 * Makes a private folder for one test and removes it again with its contents. The constructor
 * builds the path from the test name, the process id and a counter, and the destructor and clear()
 * first give folders back their owner permissions so that removal can succeed.
 */
#include "tests/support/scratch_dir.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>

#include "tests/support/files.h"

namespace testkit {

std::string currentTestName() {
    const auto* info = ::testing::UnitTest::GetInstance()->current_test_info();
    std::string name = info ? std::string(info->test_suite_name()) + "_" + info->name() : "test";
    // A '/' left in the name would split the folder's path into nested folders.
    std::replace(name.begin(), name.end(), '/', '_');
    return name;
}

namespace {

// Folders a test made read-only must become writable again for what is in them to be removed.
void makeWritable(const fs::path& dir) {
    std::error_code ec;
    for (auto it = fs::recursive_directory_iterator(dir, ec);
         !ec && it != fs::recursive_directory_iterator(); it.increment(ec)) {
        std::error_code ignored;
        // Permissions are added before the iterator steps on, so a folder is readable by the time
        // the walk goes down into it. Links are passed over, since changing one would change its
        // target, perhaps outside this folder.
        if (it->is_directory(ignored) && !it->is_symlink(ignored))
            fs::permissions(it->path(), fs::perms::owner_all, fs::perm_options::add, ignored);
    }
}

}  // namespace

ScratchDir::ScratchDir() : owner_(::getpid()) {
    // Two in one test (or a test repeated by --gtest_repeat) still get folders of their own.
    static std::atomic<int> counter{0};
    path_ =
        fs::temp_directory_path() / ("quillet_" + currentTestName() + "_" +
                                     std::to_string(::getpid()) + "_" + std::to_string(counter++));
    std::error_code ec;
    // A process id can come round again, so a folder left by an earlier run is removed first.
    fs::remove_all(path_, ec);
    fs::create_directories(path_);
    // Set explicitly because the umask may have taken the read bits from the new folder.
    fs::permissions(path_, fs::perms::owner_all | fs::perms::group_read | fs::perms::group_exec |
                               fs::perms::others_read | fs::perms::others_exec);
}

ScratchDir::~ScratchDir() {
    if (::getpid() != owner_) return;
    makeWritable(path_);
    std::error_code ec;
    fs::remove_all(path_, ec);
}

std::string ScratchDir::write(const std::string& name, const std::string& text) const {
    const fs::path file = path_ / name;
    writeFile(file, text);
    return file.string();
}

void ScratchDir::clear() const {
    makeWritable(path_);
    for (const auto& entry : fs::directory_iterator(path_)) fs::remove_all(entry.path());
}

}  // namespace testkit
