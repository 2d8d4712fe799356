/*
 * Starts a program in a forked child with its input, output, environment, limits and user
 * arranged, and turns the way it ended into a plain record. One routine does the fork and exec for
 * both ways of running: one blocks and collects the output through temporary files, the other
 * returns a process id at once, which the caller later hands to the waiting function. A failed
 * start travels as -1 through the same path and comes out as a default record. Scratch folders and
 * whole-file reading and writing support the tests around this.
 */
#include "tests/faults/program_run.h"

#include <fcntl.h>
#include <grp.h>
#include <gtest/gtest.h>
#include <pwd.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <fstream>
#include <sstream>

namespace faults {

std::string readFile(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    std::ostringstream text;
    text << in.rdbuf();
    return text.str();
}

void writeFile(const fs::path& path, const std::string& text) {
    std::ofstream out(path, std::ios::binary);
    out << text;
    EXPECT_TRUE(out.good()) << "cannot write " << path;
}

namespace {

// The descriptors stay the caller's to close. The child never returns from here: it becomes the
// program or exits with 125 (folder), 126 (user) or 127 (exec).
pid_t startWith(const std::vector<std::string>& args, int outFd, int errFd,
                const RunOptions& options) {
    std::optional<gid_t> group;
    if (options.user) {
        if (const passwd* pw = ::getpwuid(*options.user)) group = pw->pw_gid;
    }
    std::vector<char*> argv;
    argv.push_back(const_cast<char*>(options.program.c_str()));
    for (const std::string& a : args) argv.push_back(const_cast<char*>(a.c_str()));
    argv.push_back(nullptr);

    const pid_t pid = ::fork();
    if (pid == 0) {
        // Reads from /dev/null meet end of file at once. The copies dup2 makes survive exec even
        // when the originals are close-on-exec.
        const int in = ::open("/dev/null", O_RDONLY);
        ::dup2(in, STDIN_FILENO);
        ::dup2(outFd, STDOUT_FILENO);
        ::dup2(errFd, STDERR_FILENO);
        if (options.closedStandardOutput) ::close(STDOUT_FILENO);
        // As from a terminal, even when this process was started with them ignored (a
        // background job of a script ignores SIGINT).
        for (int signal : {SIGINT, SIGTERM, SIGHUP}) ::signal(signal, SIG_DFL);
        ::unsetenv("ORVANE_PLUGIN_PATH");
        if (options.pluginPath) ::setenv("ORVANE_PLUGIN_PATH", options.pluginPath->c_str(), 1);
        // Done before the user switch, so the folder is entered with the starting user's rights; a
        // relative program path is then resolved from here.
        if (!options.workingDirectory.empty() && ::chdir(options.workingDirectory.c_str()) != 0)
            ::_exit(125);
        if (options.fileSizeLimit >= 0) {
            rlimit limit{};
            ::getrlimit(RLIMIT_FSIZE, &limit);
            // Only the soft limit changes; the hard one is kept as read. Zero is a real limit, and
            // a negative option skips this block.
            limit.rlim_cur = static_cast<rlim_t>(options.fileSizeLimit);
            ::setrlimit(RLIMIT_FSIZE, &limit);
        }
        // The user must change last: once root is given up, the groups can no longer be changed.
        if (options.user) {
            if (::setgroups(0, nullptr) != 0 || (group && ::setgid(*group) != 0) ||
                ::setuid(*options.user) != 0) {
                ::_exit(126);
            }
        }
        ::execv(argv[0], argv.data());
        ::_exit(127);
    }
    if (pid < 0) ADD_FAILURE() << "fork failed";
    return pid;
}

}  // namespace

ProgramRun waitForProgram(pid_t pid) {
    ProgramRun run;
    int status = 0;
    rusage usage{};
    // The check on pid matters, since wait4 with -1 would reap any child of this process.
    if (pid > 0 && ::wait4(pid, &status, 0, &usage) == pid) {
        run.exited = WIFEXITED(status);
        // Exit code 3 gives exited true, 3 and signal 0; death by SIGKILL gives false, -1 and 9.
        run.exitCode = run.exited ? WEXITSTATUS(status) : -1;
        run.signal = WIFSIGNALED(status) ? WTERMSIG(status) : 0;
        run.peakRssKb = usage.ru_maxrss;
    }
    return run;
}

pid_t startProgram(const std::vector<std::string>& args, const std::string& outFile,
                   const std::string& errFile, const RunOptions& options) {
    const int outFd = ::open(outFile.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
    const int errFd = ::open(errFile.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
    // Unless both files opened nothing is forked, and the caller gets -1.
    const pid_t pid = outFd >= 0 && errFd >= 0 ? startWith(args, outFd, errFd, options) : -1;
    if (outFd >= 0) ::close(outFd);
    if (errFd >= 0) ::close(errFd);
    return pid;
}

ProgramRun runProgram(const std::vector<std::string>& args, const RunOptions& options) {
    char outName[] = "/tmp/faults_out_XXXXXX";
    char errName[] = "/tmp/faults_err_XXXXXX";
    const int outFd = ::mkstemp(outName);
    const int errFd = ::mkstemp(errName);
    if (outFd < 0 || errFd < 0) {
        ADD_FAILURE() << "cannot make files for the program's output";
        return ProgramRun();
    }
    ProgramRun run = waitForProgram(startWith(args, outFd, errFd, options));
    ::close(outFd);
    ::close(errFd);
    // Opened again by name to read from the start, because outFd shares its offset with the child
    // and stands after what was written.
    run.out = readFile(outName);
    run.err = readFile(errName);
    ::unlink(outName);
    ::unlink(errName);
    return run;
}

std::optional<uid_t> unprivilegedUser() {
    if (::geteuid() != 0) return std::nullopt;
    const passwd* pw = ::getpwnam("nobody");
    if (pw == nullptr || pw->pw_uid == 0) return std::nullopt;
    return pw->pw_uid;
}

ScratchDir::ScratchDir() {
    const auto* info = ::testing::UnitTest::GetInstance()->current_test_info();
    std::string name = info ? std::string(info->test_suite_name()) + "_" + info->name() : "test";
    // Parameterized tests have slashes in their names, which would otherwise make nested folders:
    // "A/B" becomes "A_B".
    std::replace(name.begin(), name.end(), '/', '_');
    path_ =
        fs::temp_directory_path() / ("quillet_faults_" + name + "_" + std::to_string(::getpid()));
    // The name is fixed by test and process id, so a second ScratchDir alive in the same test
    // would empty the first.
    fs::remove_all(path_);
    fs::create_directories(path_);
    fs::permissions(path_, fs::perms::owner_all | fs::perms::group_read | fs::perms::group_exec |
                               fs::perms::others_read | fs::perms::others_exec);
}

ScratchDir::~ScratchDir() {
    std::error_code ec;
    // Folders a test made read-only must become writable again to be removed.
    for (auto it = fs::recursive_directory_iterator(path_, ec);
         !ec && it != fs::recursive_directory_iterator(); it.increment(ec)) {
        // The iterator opens a folder only on the next increment, so rights added here come in
        // time for the descent.
        if (it->is_directory(ec))
            fs::permissions(it->path(), fs::perms::owner_all, fs::perm_options::add, ec);
    }
    fs::remove_all(path_, ec);
}

}  // namespace faults
