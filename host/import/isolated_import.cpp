// Model import in a child process under time and memory limits.
#include "host/import/isolated_import.h"

#include <fcntl.h>
#include <poll.h>
#include <pthread.h>
#include <signal.h>
#include <sys/prctl.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <iterator>
#include <new>

#include "host/import/scene_import.h"
#include "host/limits.h"
#include "host/scene_file.h"

#if defined(__SANITIZE_ADDRESS__)
#define ORVANE_SANITIZED 1
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
#define ORVANE_SANITIZED 1
#endif
#endif

namespace orvane {
namespace {

namespace fs = std::filesystem;

// Importers recurse once per level of a model's node tree; a thread of this stack lets deep
// files through (the memory limit still bounds the whole).
constexpr std::size_t ImportStackBytes = std::size_t(1) << 30;
// Arrays above this many elements travel to the parent in the scene file's binary buffer.
constexpr std::size_t BufferAbove = 1024;
// How often the parent looks at the child's memory while it waits.
constexpr int PollMilliseconds = 50;

// An interrupt while the child works: noted here, acted on by the waiting loop, which stops the
// child, removes the temporary folder and then lets the signal do what it would have done.
volatile sig_atomic_t interruptedBy = 0;
void noteInterrupt(int signal) { interruptedBy = signal; }

constexpr int InterruptSignals[] = {SIGINT, SIGTERM, SIGHUP};

class InterruptWatch {
  public:
    InterruptWatch() {
        interruptedBy = 0;
        struct sigaction action {};
        action.sa_handler = noteInterrupt;
        sigemptyset(&action.sa_mask);
        for (std::size_t i = 0; i < std::size(InterruptSignals); ++i) {
            // A signal the program ignores (a background job's SIGINT) stays ignored.
            if (::sigaction(InterruptSignals[i], nullptr, &previous_[i]) != 0 ||
                previous_[i].sa_handler == SIG_IGN)
                continue;
            installed_[i] = ::sigaction(InterruptSignals[i], &action, nullptr) == 0;
        }
    }
    // Puts the earlier handlers back and, after an interrupt, raises it again for them.
    ~InterruptWatch() {
        for (std::size_t i = 0; i < std::size(InterruptSignals); ++i)
            if (installed_[i]) ::sigaction(InterruptSignals[i], &previous_[i], nullptr);
        if (interruptedBy != 0) ::raise(interruptedBy);
    }
    InterruptWatch(const InterruptWatch&) = delete;
    InterruptWatch& operator=(const InterruptWatch&) = delete;

  private:
    struct sigaction previous_[std::size(InterruptSignals)]{};
    bool installed_[std::size(InterruptSignals)] = {};
};

// The child's resident memory in bytes, from /proc (0 when it cannot be read).
double residentBytes(pid_t child) {
    char path[64];
    std::snprintf(path, sizeof path, "/proc/%d/statm", static_cast<int>(child));
    std::ifstream in(path);
    unsigned long long size = 0, resident = 0;
    if (!(in >> size >> resident)) return 0;
    return static_cast<double>(resident) * static_cast<double>(::sysconf(_SC_PAGESIZE));
}

double virtualBytes() {
    std::ifstream in("/proc/self/statm");
    unsigned long long size = 0;
    if (!(in >> size)) return 0;
    return static_cast<double>(size) * static_cast<double>(::sysconf(_SC_PAGESIZE));
}

void writeAll(int fd, const std::string& text) {
    const char* p = text.data();
    std::size_t left = text.size();
    while (left > 0) {
        const ssize_t n = ::write(fd, p, left);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) return;
        p += n;
        left -= static_cast<std::size_t>(n);
    }
}

struct ChildWork {
    const std::string* fileName;
    std::string sceneFile;
    std::uint64_t memoryLimit;
    bool ok = false;
    std::string error;
};

void* importInChild(void* argument) {
    auto& work = *static_cast<ChildWork*>(argument);
    try {
        Scene fresh;
        if (!importScene(fresh, *work.fileName, work.error)) return nullptr;
        SaveOptions save;
        save.bufferAbove = BufferAbove;
        work.ok = saveScene(fresh, work.sceneFile, save, work.error);
    } catch (const std::bad_alloc&) {
        work.error = *work.fileName + ": the import needs more memory than the limit of " +
                     sizeText(static_cast<double>(work.memoryLimit)) +
                     " (set ORVANE_MEMORY_LIMIT to change it)";
    } catch (const std::exception& e) {
        work.error = *work.fileName + ": " + e.what();
    } catch (...) {
        work.error = *work.fileName + ": the import failed with an unknown error";
    }
    return nullptr;
}

[[noreturn]] void runChild(int reportFd, const std::string& fileName, const std::string& sceneFile,
                           std::uint64_t memory, std::uint64_t seconds) {
    // The child ends with its parent, and an interrupt is the parent's to handle: the handlers it
    // inherits would clean up the parent's files.
    ::prctl(PR_SET_PDEATHSIG, SIGKILL);
    for (const int signal : {SIGINT, SIGTERM, SIGHUP}) ::signal(signal, SIG_DFL);
    if (::getppid() == 1) ::_exit(1);  // the parent is already gone
    // A crash in the importer is reported by the parent; a core file of it helps nobody.
    rlimit none{0, 0};
    ::setrlimit(RLIMIT_CORE, &none);
    // The parent kills the child at the deadline; the processor time limit stands in for it
    // should the parent itself be stopped.
    rlimit cpu{static_cast<rlim_t>(seconds + 1), static_cast<rlim_t>(seconds + 2)};
    ::setrlimit(RLIMIT_CPU, &cpu);
#ifndef ORVANE_SANITIZED
    // Address space beyond what the program already maps: allocations past it fail with
    // bad_alloc, which the child reports. The sanitizers reserve terabytes of shadow memory, so
    // under them only the parent's watch of resident memory applies.
    const double space =
        virtualBytes() + static_cast<double>(memory) + static_cast<double>(ImportStackBytes);
    rlimit as{};
    if (space < 1.8e19 && ::getrlimit(RLIMIT_AS, &as) == 0) {
        // Never above what the process was given, even where it could raise it.
        const auto wanted = static_cast<rlim_t>(space);
        if (as.rlim_max == RLIM_INFINITY || wanted < as.rlim_max) as.rlim_max = wanted;
        as.rlim_cur = as.rlim_max;
        ::setrlimit(RLIMIT_AS, &as);
    }
#endif
    ChildWork work{&fileName, sceneFile, memory, false, {}};
    pthread_attr_t attributes;
    pthread_t thread;
    bool started = pthread_attr_init(&attributes) == 0 &&
                   pthread_attr_setstacksize(&attributes, ImportStackBytes) == 0 &&
                   pthread_create(&thread, &attributes, importInChild, &work) == 0;
    if (started) {
        pthread_join(thread, nullptr);
    } else {
        importInChild(&work);  // no thread of that stack: import on this one
    }
    writeAll(reportFd, work.ok              ? std::string()
                       : work.error.empty() ? fileName + ": failed"
                                            : work.error);
    std::cerr.flush();
    std::fflush(nullptr);
    ::_exit(work.ok ? 0 : 1);
}

std::string signalText(int signal) {
    switch (signal) {
        case SIGSEGV:
        case SIGBUS:
            return "the importer crashed reading it (" + std::string(strsignal(signal)) +
                   "); the file is damaged or of a kind it cannot read";
        case SIGABRT:
            return "the importer stopped on one of its own checks (" +
                   std::string(strsignal(signal)) + "); the file is damaged";
        case SIGXCPU:
            return "the import used more processor time than its limit";
        default:
            return "the importer ended by signal " + std::to_string(signal) + " (" +
                   std::string(strsignal(signal)) + ")";
    }
}

// A folder of its own for the scene the child writes, removed with everything in it.
class TemporaryFolder {
  public:
    bool create(std::string& error) {
        const char* base = std::getenv("TMPDIR");
        std::string pattern = std::string(base && *base ? base : "/tmp") + "/orvane-import-XXXXXX";
        if (!::mkdtemp(pattern.data())) {
            error = "cannot make a temporary folder for the import (" + pattern +
                    "): " + std::strerror(errno);
            return false;
        }
        path_ = pattern;
        return true;
    }
    ~TemporaryFolder() {
        std::error_code ec;
        if (!path_.empty()) fs::remove_all(path_, ec);
    }
    const fs::path& path() const { return path_; }

  private:
    fs::path path_;
};

}  // namespace

bool importSceneIsolated(Scene& scene, const std::string& fileName, std::string& error) {
    const Limit memory = memoryLimit(), seconds = importSecondsLimit();
    for (const Limit* limit : {&memory, &seconds}) {
        if (!limit->error.empty()) {
            error = fileName + ": " + limit->error;
            return false;
        }
    }
    // Declared before the folder, so the folder is gone before an interrupt is raised again.
    InterruptWatch interrupts;
    TemporaryFolder folder;
    if (!folder.create(error)) {
        error = fileName + ": " + error;
        return false;
    }
    const std::string sceneFile = (folder.path() / "scene.json").string();
    int report[2];
    if (::pipe2(report, O_CLOEXEC) != 0) {
        error = fileName + ": cannot start the import: " + std::strerror(errno);
        return false;
    }
    std::cout.flush();
    std::cerr.flush();
    std::fflush(nullptr);
    const pid_t child = ::fork();
    if (child < 0) {
        error = fileName + ": cannot start the import: " + std::strerror(errno);
        ::close(report[0]);
        ::close(report[1]);
        return false;
    }
    if (child == 0) {
        ::close(report[0]);
        runChild(report[1], fileName, sceneFile, memory.value, seconds.value);
    }
    ::close(report[1]);

    using Clock = std::chrono::steady_clock;
    const auto deadline = Clock::now() + std::chrono::seconds(seconds.value);
    std::string message;
    bool timedOut = false, tooLarge = false;
    double largest = 0;
    for (;;) {
        pollfd watch{report[0], POLLIN, 0};
        const int ready = ::poll(&watch, 1, PollMilliseconds);
        if (ready > 0) {
            char buffer[4096];
            const ssize_t n = ::read(report[0], buffer, sizeof buffer);
            if (n > 0) {
                if (message.size() < 65536) message.append(buffer, static_cast<std::size_t>(n));
                continue;
            }
            if (n == 0 || errno != EINTR) break;  // the child closed its end: it is done
        } else if (ready < 0 && errno != EINTR) {
            break;
        }
        if (interruptedBy != 0) {
            ::kill(child, SIGKILL);
            break;
        }
        largest = std::max(largest, residentBytes(child));
        if (largest > static_cast<double>(memory.value)) {
            tooLarge = true;
            ::kill(child, SIGKILL);
            break;
        }
        if (Clock::now() >= deadline) {
            timedOut = true;
            ::kill(child, SIGKILL);
            break;
        }
    }
    ::close(report[0]);
    int status = 0;
    while (::waitpid(child, &status, 0) < 0 && errno == EINTR) {
    }

    if (interruptedBy != 0) {
        error = fileName + ": the import was interrupted";
        return false;
    }
    if (timedOut) {
        error = fileName + ": the import took longer than the limit of " +
                std::to_string(seconds.value) + " s and was stopped (set " + seconds.setting +
                " to change it)";
        return false;
    }
    if (tooLarge) {
        error = fileName + ": the import needed more memory than the limit of " +
                sizeText(static_cast<double>(memory.value)) + " and was stopped (set " +
                memory.setting + " to change it)";
        return false;
    }
    if (WIFSIGNALED(status)) {
        const int signal = WTERMSIG(status);
        error = fileName + ": " +
                (signal == SIGKILL
                     ? "the import was killed (SIGKILL; the machine may have run out of memory)"
                     : signalText(signal));
        return false;
    }
    if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) {
        error = message.empty() ? fileName + ": the import failed" : message;
        return false;
    }
    if (!loadScene(scene, sceneFile, error)) {
        error = fileName + ": the imported scene could not be read back: " + error;
        return false;
    }
    return true;
}

}  // namespace orvane
