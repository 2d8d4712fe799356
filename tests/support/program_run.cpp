/*
 * Starts a child process and turns its wait status into a `ProgramRun`. `runProgram` sends the
 * output to temporary files, waits and reads them back, while `startProgram` returns the process
 * id at once and leaves the wait to `waitForProgram`. Both go through `startWith`, which prepares
 * descriptors, signals, environment, folder, limits and user in the child just before the exec. A
 * setup step that is checked and fails there ends the child with 125 or 126, and a failed exec
 * with 127.
 */
#include "tests/support/program_run.h"

#include <fcntl.h>
#include <grp.h>
#include <gtest/gtest.h>
#include <pwd.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <thread>

#include "tests/support/files.h"

namespace testkit {

const char* orvaneProgram() { return ORVANE_PROGRAM; }

namespace {

pid_t startWith(const std::vector<std::string>& args, int outFd, int errFd,
                const RunOptions& options) {
    const std::string program = options.program.empty() ? orvaneProgram() : options.program;
    std::optional<gid_t> group;
    if (options.user) {
        // The group is looked up before the fork, because `getpwuid` is not among the calls that
        // are safe in the child of a threaded process.
        if (const passwd* pw = ::getpwuid(*options.user)) group = pw->pw_gid;
    }
    std::vector<char*> argv;
    // The pointers refer to the strings in `program` and `args`, which both live until the exec;
    // the null pointer ends the list.
    argv.push_back(const_cast<char*>(program.c_str()));
    for (const std::string& a : args) argv.push_back(const_cast<char*>(a.c_str()));
    argv.push_back(nullptr);
    // Copies made before the fork: the child only calls what is safe after it.
    std::vector<std::string> environment = options.environment;

    const pid_t pid = ::fork();
    if (pid == 0) {
        const int in = ::open("/dev/null", O_RDONLY);
        ::dup2(in, STDIN_FILENO);
        ::dup2(outFd, STDOUT_FILENO);
        ::dup2(errFd, STDERR_FILENO);
        if (outFd > STDERR_FILENO) ::close(outFd);
        // With merged streams both numbers are the same descriptor, which the line above has
        // already closed.
        if (errFd > STDERR_FILENO && errFd != outFd) ::close(errFd);
        if (options.closedStandardOutput) ::close(STDOUT_FILENO);
        // An ignored signal stays ignored across an exec, so the defaults must be put back here.
        for (int signal : {SIGINT, SIGTERM, SIGHUP}) ::signal(signal, SIG_DFL);
        ::unsetenv("ORVANE_PLUGIN_PATH");
        if (options.pluginPath) ::setenv("ORVANE_PLUGIN_PATH", options.pluginPath->c_str(), 1);
        // `putenv` keeps the pointer instead of copying the text, so it needs storage that lasts
        // until the exec. These entries come after the plug-in path and win over it if they name
        // the same variable.
        for (std::string& entry : environment) ::putenv(entry.data());
        if (!options.workingDirectory.empty() && ::chdir(options.workingDirectory.c_str()) != 0)
            ::_exit(125);
        if (options.fileSizeLimit >= 0) {
            rlimit limit{};
            ::getrlimit(RLIMIT_FSIZE, &limit);
            // Only the soft limit changes; the hard one keeps the value just read.
            limit.rlim_cur = static_cast<rlim_t>(options.fileSizeLimit);
            ::setrlimit(RLIMIT_FSIZE, &limit);
        }
        if (options.user) {
            // The order matters: after `setuid` the process no longer has the right to change its
            // groups.
            if (::setgroups(0, nullptr) != 0 || (group && ::setgid(*group) != 0) ||
                ::setuid(*options.user) != 0) {
                ::_exit(126);
            }
        }
        ::execvp(argv[0], argv.data());
        ::_exit(127);
    }
    if (pid < 0) ADD_FAILURE() << "fork failed";
    return pid;
}

}  // namespace

ProgramRun waitForProgram(pid_t pid, int timeoutSeconds) {
    ProgramRun run;
    // A failed start gives -1, which `wait4` would take to mean any child.
    if (pid <= 0) return run;
    int status = 0;
    rusage usage{};
    pid_t waited = 0;
    if (timeoutSeconds <= 0) {
        waited = ::wait4(pid, &status, 0, &usage);
    } else {
        const auto deadline =
            std::chrono::steady_clock::now() + std::chrono::seconds(timeoutSeconds);
        // With WNOHANG the result is 0 while the program still runs, so the loop polls about every
        // 2 ms until it ends or the deadline passes.
        while ((waited = ::wait4(pid, &status, WNOHANG, &usage)) == 0) {
            if (std::chrono::steady_clock::now() >= deadline) {
                ::kill(pid, SIGKILL);
                run.timedOut = true;
                // The killed process must still be waited for, or it would stay as a zombie and
                // its status would be lost.
                waited = ::wait4(pid, &status, 0, &usage);
                break;
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(2));
        }
    }
    // When the wait fails, the fields keep their defaults: not exited, code -1, signal 0.
    if (waited == pid) {
        run.exited = WIFEXITED(status);
        run.exitCode = run.exited ? WEXITSTATUS(status) : -1;
        run.signal = WIFSIGNALED(status) ? WTERMSIG(status) : 0;
        run.peakRssKb = usage.ru_maxrss;
    }
    if (run.timedOut) ADD_FAILURE() << "the program ran longer than " << timeoutSeconds << " s";
    return run;
}

pid_t startProgram(const std::vector<std::string>& args, const fs::path& outFile,
                   const fs::path& errFile, const RunOptions& options) {
    // The child's standard streams are duplicates, which do not inherit the close-on-exec flag, so
    // they stay open in the program.
    const int outFd = ::open(outFile.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
    const int errFd = ::open(errFile.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
    const pid_t pid = outFd >= 0 && errFd >= 0 ? startWith(args, outFd, errFd, options) : -1;
    // The child has its own copies by now, so the parent closes its descriptors whether or not the
    // start worked.
    if (outFd >= 0) ::close(outFd);
    if (errFd >= 0) ::close(errFd);
    return pid;
}

ProgramRun runProgram(const std::vector<std::string>& args, const RunOptions& options) {
    // Files rather than pipes: the program may write more than a pipe holds before it ends.
    char outName[] = "/tmp/quillet_run_out_XXXXXX";
    char errName[] = "/tmp/quillet_run_err_XXXXXX";
    const int outFd = ::mkstemp(outName);
    const int errFd = ::mkstemp(errName);
    if (outFd < 0 || errFd < 0) {
        ADD_FAILURE() << "cannot make files for the program's output";
        if (outFd >= 0) {
            ::close(outFd);
            ::unlink(outName);
        }
        if (errFd >= 0) {
            ::close(errFd);
            ::unlink(errName);
        }
        return ProgramRun();
    }
    // Passing one descriptor twice makes both streams share a file offset, so each write lands
    // after the last instead of over it.
    const pid_t pid = startWith(args, outFd, options.errorsIntoOutput ? outFd : errFd, options);
    ProgramRun run = waitForProgram(pid, options.timeoutSeconds);
    ::close(outFd);
    ::close(errFd);
    run.out = readFile(outName);
    run.err = readFile(errName);
    ::unlink(outName);
    ::unlink(errName);
    return run;
}

std::optional<uid_t> unprivilegedUser() {
    // Only a root process can count on switching to another user.
    if (::geteuid() != 0) return std::nullopt;
    const passwd* pw = ::getpwnam("nobody");
    if (pw == nullptr || pw->pw_uid == 0) return std::nullopt;
    return pw->pw_uid;
}

}  // namespace testkit
