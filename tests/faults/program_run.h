// Running the built orvane program the way a user does, and scratch folders for its files.
#pragma once

#include <sys/types.h>

#include <filesystem>
#include <optional>
#include <string>
#include <vector>

namespace faults {

namespace fs = std::filesystem;

struct ProgramRun {
    bool exited = false;  // false when the program died by a signal (or could not be started)
    int exitCode = -1;
    int signal = 0;
    std::string out;
    std::string err;
    long peakRssKb = 0;  // the program's peak resident set size
};

struct RunOptions {
    std::string program = ORVANE_PROGRAM;
    std::optional<uid_t> user;  // run as this user (and its group), from root only
    std::string workingDirectory;  // empty: this process's
    long long fileSizeLimit = -1;  // RLIMIT_FSIZE in bytes, -1 for none
    std::optional<std::string> pluginPath;  // ORVANE_PLUGIN_PATH (unset otherwise)
    bool closedStandardOutput = false;      // start it with descriptor 1 closed
};

// Runs `program` with `args`: standard input empty, standard output and error captured, without
// ORVANE_PLUGIN_PATH (unless the options give one), so the program finds only the plug-in beside
// it or the one given.
ProgramRun runProgram(const std::vector<std::string>& args, const RunOptions& options = {});

// Starts the program like runProgram with its standard output and error going to `outFile` and
// `errFile`, and returns at once with its process id (or -1).
pid_t startProgram(const std::vector<std::string>& args, const std::string& outFile,
                   const std::string& errFile, const RunOptions& options = {});
// Waits for a process startProgram started and returns how it ended (out and err stay empty).
ProgramRun waitForProgram(pid_t pid);

// The uid of "nobody", when there is one and this process may switch to it.
std::optional<uid_t> unprivilegedUser();

// A fresh, empty folder for one test (removed by its destructor), readable by every user.
class ScratchDir {
  public:
    ScratchDir();
    ~ScratchDir();
    ScratchDir(const ScratchDir&) = delete;
    ScratchDir& operator=(const ScratchDir&) = delete;
    const fs::path& path() const { return path_; }
    fs::path operator/(const std::string& name) const { return path_ / name; }

  private:
    fs::path path_;
};

std::string readFile(const fs::path& path);
void writeFile(const fs::path& path, const std::string& text);

}  // namespace faults
