// A folder of its own for one test's files.
#pragma once

#include <filesystem>
#include <string>

namespace testkit {

namespace fs = std::filesystem;

// A fresh, empty folder under the system's temporary folder, named after the running test and
// this process (so tests that CTest runs at once never share one), readable by every user (a
// test may run the program as another user), and removed with everything in it by the
// destructor, folders the test made read-only included. A child forked from the test (a death
// test that exits) leaves it to the process that made it.
class ScratchDir {
  public:
    ScratchDir();
    ~ScratchDir();
    ScratchDir(const ScratchDir&) = delete;
    ScratchDir& operator=(const ScratchDir&) = delete;

    const fs::path& path() const { return path_; }
    fs::path operator/(const std::string& name) const { return path_ / name; }
    // Writes `text` as `name` in the folder and returns the file's path.
    std::string write(const std::string& name, const std::string& text) const;
    // Empties the folder, between the cases of one test.
    void clear() const;

  private:
    fs::path path_;
    int owner_ = 0;  // the process that made the folder
};

// "Suite_Test" of the running test, '/' of parameterised names made '_'; "test" outside one.
std::string currentTestName();

}  // namespace testkit
