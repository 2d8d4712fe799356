// Output files written to a temporary and renamed into place.
#include "io/replacing_file.h"

#include <fcntl.h>
#include <limits.h>
#include <signal.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstdio>
#include <cstring>

namespace fileio {
namespace {

// The temporaries this library has open, for the signal handler: fixed storage, so that the
// handler touches nothing but these bytes and unlink(2).
constexpr int Slots = 8;
constexpr std::size_t SlotBytes = PATH_MAX + 1;
char slotPaths[Slots][SlotBytes];
volatile sig_atomic_t slotUsed[Slots];
int slotsInUse = 0;

constexpr int CleanupSignals[] = {SIGINT, SIGTERM, SIGHUP};
struct sigaction previousActions[3];
bool handlersInstalled[3];

void removeTemporariesAndReraise(int signal) {
    for (int i = 0; i < Slots; ++i) {
        if (slotUsed[i]) ::unlink(slotPaths[i]);
    }
    // What was there before (the default: end the process) takes the signal once this handler
    // returns, since the signal stays blocked until then.
    for (int i = 0; i < 3; ++i) {
        if (CleanupSignals[i] == signal && handlersInstalled[i]) {
            ::sigaction(signal, &previousActions[i], nullptr);
            handlersInstalled[i] = false;
        }
    }
    ::raise(signal);
}

void installHandlers() {
    for (int i = 0; i < 3; ++i) {
        struct sigaction current {};
        if (::sigaction(CleanupSignals[i], nullptr, &current) != 0) continue;
        // A signal the user chose to ignore (nohup) stays ignored.
        if (!(current.sa_flags & SA_SIGINFO) && current.sa_handler == SIG_IGN) continue;
        struct sigaction action {};
        action.sa_handler = removeTemporariesAndReraise;
        sigemptyset(&action.sa_mask);
        action.sa_flags = 0;
        if (::sigaction(CleanupSignals[i], &action, &previousActions[i]) == 0)
            handlersInstalled[i] = true;
    }
}

void restoreHandlers() {
    for (int i = 0; i < 3; ++i) {
        if (!handlersInstalled[i]) continue;
        ::sigaction(CleanupSignals[i], &previousActions[i], nullptr);
        handlersInstalled[i] = false;
    }
}

int takeSlot(const std::string& path) {
    if (path.size() >= SlotBytes) return -1;
    for (int i = 0; i < Slots; ++i) {
        if (slotUsed[i]) continue;
        std::memcpy(slotPaths[i], path.c_str(), path.size() + 1);
        // The handler may run between any two instructions: the name is whole before it is used.
        std::atomic_signal_fence(std::memory_order_seq_cst);
        slotUsed[i] = 1;
        if (slotsInUse++ == 0) installHandlers();
        return i;
    }
    return -1;
}

void releaseSlot(int& slot) {
    if (slot < 0) return;
    slotUsed[slot] = 0;
    slot = -1;
    if (--slotsInUse == 0) restoreHandlers();
}

bool sameFile(const struct stat& a, const struct stat& b) {
    return a.st_dev == b.st_dev && a.st_ino == b.st_ino;
}

std::string folderOf(const std::string& path) {
    const std::size_t slash = path.rfind('/');
    if (slash == std::string::npos) return ".";
    if (slash == 0) return "/";
    return path.substr(0, slash);
}

std::string nameOf(const std::string& path) {
    const std::size_t slash = path.rfind('/');
    return slash == std::string::npos ? path : path.substr(slash + 1);
}

// Creates a new, empty file with a name of its own beside `target`.
int createTemporary(const std::string& target, std::string& temporary, int& fd) {
    static unsigned counter = 0;
    const std::string folder = folderOf(target);
    std::string name = nameOf(target);
    // Room for the dot, the process id, the counter and the suffix within one name's limit.
    constexpr std::size_t Room = NAME_MAX - 40;
    if (name.size() > Room) name.resize(Room);
    for (int attempt = 0; attempt < 100; ++attempt) {
        temporary = (folder == "/" ? "/" : folder + "/") + "." + name + "." +
                    std::to_string(::getpid()) + "-" + std::to_string(++counter) + ".partial";
        do {
            fd = ::open(temporary.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
        } while (fd < 0 && errno == EINTR);
        if (fd >= 0) return 0;
        if (errno != EEXIST) return errno;
    }
    return EEXIST;
}

}  // namespace

bool namesStandardOutput(const std::string& path) {
    struct stat out {};
    struct stat named {};
    return !path.empty() && ::fstat(STDOUT_FILENO, &out) == 0 &&
           ::stat(path.c_str(), &named) == 0 && sameFile(out, named);
}

ReplacingFile::~ReplacingFile() { discard(); }

void ReplacingFile::openStandardOutput() {
    fd_ = STDOUT_FILENO;
    ownsFd_ = false;
    standardOutput_ = true;
}

int ReplacingFile::openDirect(const std::string& path, bool fifo) {
    int fd;
    do {
        fd = ::open(path.c_str(), O_WRONLY | O_CLOEXEC | O_NOCTTY | (fifo ? O_NONBLOCK : 0));
    } while (fd < 0 && errno == EINTR);
    if (fd < 0) {
        const int error = errno;
        if (fifo && error == ENXIO) problem_ = "it is a FIFO that no process is reading";
        return error;
    }
    // Once a reader is there, writes may wait for it as usual.
    if (fifo) ::fcntl(fd, F_SETFL, ::fcntl(fd, F_GETFL) & ~O_NONBLOCK);
    fd_ = fd;
    ownsFd_ = true;
    final_ = path;
    return 0;
}

int ReplacingFile::open(const std::string& path) {
    problem_.clear();
    if (path.empty()) return ENOENT;
    if (path.back() == '/') return EISDIR;
    struct stat info {};
    std::string target = path;
    mode_t keepMode = 0;
    bool replacing = false;
    if (::stat(path.c_str(), &info) == 0) {
        struct stat out {};
        if (::fstat(STDOUT_FILENO, &out) == 0 && sameFile(out, info)) {
            // Anything the process already printed through stdio must come first.
            std::fflush(stdout);
            openStandardOutput();
            final_ = path;
            return 0;
        }
        if (S_ISDIR(info.st_mode)) return EISDIR;
        if (S_ISCHR(info.st_mode)) return openDirect(path, false);
        if (S_ISFIFO(info.st_mode)) return openDirect(path, true);
        if (!S_ISREG(info.st_mode)) {
            problem_ = "it is neither a regular file nor a character device nor a FIFO";
            return EINVAL;
        }
        if (char* resolved = ::realpath(path.c_str(), nullptr)) {
            target = resolved;
            ::free(resolved);
        }
        keepMode = info.st_mode & 07777;
        replacing = true;
    } else {
        const int error = errno;
        if (error != ENOENT) return error;
        struct stat link {};
        if (::lstat(path.c_str(), &link) == 0 && S_ISLNK(link.st_mode)) {
            char pointsTo[PATH_MAX + 1];
            const ssize_t n = ::readlink(path.c_str(), pointsTo, PATH_MAX);
            const std::string target =
                n > 0 ? std::string(pointsTo, static_cast<std::size_t>(n)) : "";
            // /dev/stdout and its kind when the descriptor is closed (`orvane ... >&-`).
            const std::string descriptors = "/proc/self/fd/";
            if (target.compare(0, descriptors.size(), descriptors) == 0) {
                problem_ = "it names file descriptor " + target.substr(descriptors.size()) +
                           ", which is not open";
                return EBADF;
            }
            problem_ = "it is a symbolic link to a file that does not exist";
            if (!target.empty()) problem_ += " (" + target + ")";
            return ENOENT;
        }
    }
    if (nameOf(target).size() > NAME_MAX) return ENAMETOOLONG;
    int fd = -1;
    std::string temporary;
    if (const int error = createTemporary(target, temporary, fd); error != 0) {
        // The file itself may be writable: say that it is its folder that is not.
        if (replacing)
            problem_ =
                std::string("cannot make a temporary file in its folder to replace it whole: ") +
                std::strerror(error);
        return error;
    }
    // A replaced file keeps its permissions; a new one gets the umask's, as open(2) gives.
    if (replacing) ::fchmod(fd, keepMode);
    fd_ = fd;
    ownsFd_ = true;
    temporary_ = temporary;
    final_ = target;
    slot_ = takeSlot(temporary_);
    return 0;
}

int ReplacingFile::commit() {
    if (fd_ < 0) return 0;
    int error = 0;
    if (!temporary_.empty() && ::fsync(fd_) != 0) error = errno;
    if (ownsFd_) {
        // Some file systems report a failed write only here.
        if (::close(fd_) != 0 && error == 0 && errno != EINTR) error = errno;
    }
    fd_ = -1;
    ownsFd_ = false;
    if (temporary_.empty()) return error;
    if (error == 0 && ::rename(temporary_.c_str(), final_.c_str()) != 0) error = errno;
    if (error != 0) ::unlink(temporary_.c_str());
    releaseSlot(slot_);
    temporary_.clear();
    return error;
}

void ReplacingFile::discard() {
    if (fd_ >= 0 && ownsFd_) ::close(fd_);
    fd_ = -1;
    ownsFd_ = false;
    if (!temporary_.empty()) ::unlink(temporary_.c_str());
    releaseSlot(slot_);
    temporary_.clear();
}

}  // namespace fileio
