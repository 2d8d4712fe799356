// Running a program the way a user does (the built orvane unless told otherwise): arguments,
// environment, working folder, limits and a time limit in; exit status, standard output and
// standard error out.
#pragma once

#include <sys/types.h>

#include <filesystem>
#include <optional>
#include <string>
#include <vector>

namespace testkit {

namespace fs = std::filesystem;

struct ProgramRun {
    bool exited = false;    // false when it died by a signal, timed out or could not be waited for
    int exitCode = -1;      // 127 when the program could not be started
    int signal = 0;         // the signal that ended it
    bool timedOut = false;  // killed after RunOptions::timeoutSeconds
    std::string out;
    std::string err;     // empty with RunOptions::errorsIntoOutput
    long peakRssKb = 0;  // the program's peak resident set size
};

struct RunOptions {
    std::string program;        // empty: the built orvane; a name without '/' is found on PATH
    fs::path workingDirectory;  // empty: this process's
    std::vector<std::string> environment;   // NAME=VALUE entries set for the program
    std::optional<std::string> pluginPath;  // ORVANE_PLUGIN_PATH (unset otherwise)
    std::optional<uid_t> user;              // run as this user (and its group), from root only
    long long fileSizeLimit = -1;           // RLIMIT_FSIZE in bytes, -1 for none
    bool closedStandardOutput = false;      // start it with descriptor 1 closed
    bool errorsIntoOutput = false;  // standard error into `out`, interleaved as the program wrote
    int timeoutSeconds = 0;         // kill it (SIGKILL) after this long; 0: wait however long
};

// The orvane program this build made.
const char* orvaneProgram();

// Runs the program with `args`: standard input empty, standard output and error captured,
// SIGINT, SIGTERM and SIGHUP at their defaults (as from a terminal, even when this process was
// started with them ignored), and without ORVANE_PLUGIN_PATH unless the options give one, so
// orvane finds only the plug-in beside it or the one given.
ProgramRun runProgram(const std::vector<std::string>& args, const RunOptions& options = {});

// Starts the program like runProgram with its standard output and error going to `outFile` and
// `errFile`, and returns at once with its process id (or -1).
pid_t startProgram(const std::vector<std::string>& args, const fs::path& outFile,
                   const fs::path& errFile, const RunOptions& options = {});
// Waits for a process startProgram started and returns how it ended (out and err stay empty);
// kills it after `timeoutSeconds` when that is above 0.
ProgramRun waitForProgram(pid_t pid, int timeoutSeconds = 0);

// The uid of "nobody", when there is one and this process may switch to it.
std::optional<uid_t> unprivilegedUser();

}  // namespace testkit
