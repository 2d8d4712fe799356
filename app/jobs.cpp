// Frame ranges and child processes for the orvane commands that split a shot.
#include "app/jobs.h"

#include <fcntl.h>
#include <poll.h>
#include <sched.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <charconv>
#include <chrono>
#include <climits>
#include <cstdlib>
#include <cstring>
#include <filesystem>

// Turns frame ranges and typed command lines into work, then runs child processes and watches them
// in a single loop. parseFrameRange and splitFrameRange produce the pieces of a shot; runChildren
// hands a command to start, which forks with pipes for output, errors and optional progress
// records, then alternates between polling those pipes and reaping exits until no child is active.
// The code also serves the other end: in a child, sendRecord writes to the descriptor named in the
// environment, and the SIGTERM handler consults a flag to choose between exiting at once and
// noting a request to stop.
extern char** environ;

namespace orvane::app {

namespace {

constexpr const char* ReportVariable = "ORVANE_REPORT_FD";

// The whole text must be the number: from_chars takes a leading minus but no blanks or plus sign,
// and values too large for an int are refused. A false result can still have changed value ("12a"
// stores 12), so callers must go by the return value.
bool readInt(std::string_view text, int& value) {
    if (text.empty()) return false;
    const auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), value);
    return ec == std::errc() && end == text.data() + text.size();
}

}  // namespace

std::vector<int> FrameRange::frames() const {
    std::vector<int> out;
    // The counter is wider than int because the last addition may step past INT_MAX when last is
    // close to it. The step must be positive or the loop would not end; parseFrameRange refuses
    // anything lower.
    for (long long f = first; f <= last; f += step) out.push_back(static_cast<int>(f));
    return out;
}

std::string FrameRange::text() const {
    std::string out = std::to_string(first) + "-" + std::to_string(last);
    if (step != 1) out += "x" + std::to_string(step);
    return out;
}

std::optional<FrameRange> parseFrameRange(const std::string& text, std::string& error) {
    const auto bad = [&](const std::string& why) -> std::optional<FrameRange> {
        error = "--frames " + text + ": " + why;
        return std::nullopt;
    };
    std::string_view rest = text;
    std::string_view stepText;
    // Cutting at the first x leaves a later one in the step text, so "1-24x2x3" is refused as a
    // number, and "1-24x" is refused for its empty step.
    if (const auto x = rest.find('x'); x != std::string_view::npos) {
        stepText = rest.substr(x + 1);
        rest = rest.substr(0, x);
    }
    // The separating '-' is the first one after the first character (which may be a sign).
    const auto dash = rest.find('-', 1);
    FrameRange range;
    // Without a dash both ends read the same text, so "7" means 7 to 7. For "-5--1" the dash is
    // found at index 2, which gives -5 and -1.
    const std::string_view firstText = rest.substr(0, dash);
    const std::string_view lastText =
        dash == std::string_view::npos ? firstText : rest.substr(dash + 1);
    if (!readInt(firstText, range.first) || !readInt(lastText, range.last) ||
        (text.find('x') != std::string::npos && !readInt(stepText, range.step))) {
        return bad(
            "expected FIRST-LAST or FIRST-LASTxSTEP in whole frames, such as 1-24 or 1-24x2");
    }
    if (range.last < range.first) return bad("the last frame comes before the first");
    if (range.step < 1) return bad("the step must be 1 or more");
    return range;
}

std::vector<FrameRange> splitFrameRange(const FrameRange& range, int parts) {
    const int count = range.count();
    // More parts than frames would make empty pieces, so the number is capped at one frame each.
    // Zero or negative parts become one, and an empty range yields one piece that is empty as
    // well.
    parts = std::max(1, std::min(parts, count));
    std::vector<FrameRange> out;
    int index = 0;
    for (int p = 0; p < parts; ++p) {
        // The first count % parts pieces take one extra frame. Cutting 1-24x2 in 5 spreads 12
        // frames as 3, 3, 2, 2, 2: 1-5, 7-11, 13-15, 17-19 and 21-23, all with step 2. Each piece
        // ends on a frame it really holds, hence 23 and not 24.
        const int size = count / parts + (p < count % parts ? 1 : 0);
        FrameRange piece;
        piece.step = range.step;
        piece.first = range.first + index * range.step;
        piece.last = piece.first + (size - 1) * range.step;
        out.push_back(piece);
        index += size;
    }
    return out;
}

int processorCount() {
    cpu_set_t set;
    // The affinity mask respects limits such as taskset, which the online count ignores. The call
    // fails when the kernel's mask does not fit cpu_set_t, and then the online count has to do.
    if (sched_getaffinity(0, sizeof set, &set) == 0) return std::max(1, CPU_COUNT(&set));
    const long online = sysconf(_SC_NPROCESSORS_ONLN);
    return online > 0 ? static_cast<int>(online) : 1;
}

std::optional<int> parseCount(const std::string& option, const std::string& text,
                              std::string& error) {
    int value = 0;
    if (!readInt(text, value) || value < 1) {
        error = option + " " + text + ": expected a whole number of at least 1";
        return std::nullopt;
    }
    return value;
}

std::string selfExecutable() {
    std::error_code ec;
    const auto path = std::filesystem::read_symlink("/proc/self/exe", ec);
    return ec ? std::string("/proc/self/exe") : path.string();
}

std::optional<std::string> findExecutable(const std::string& name) {
    // Folders usually carry the execute bit too, so the regular-file test is needed beside access.
    const auto runnable = [](const std::string& path) {
        struct stat info;
        return stat(path.c_str(), &info) == 0 && S_ISREG(info.st_mode) &&
               access(path.c_str(), X_OK) == 0;
    };
    if (name.empty()) return std::nullopt;
    if (name.find('/') != std::string::npos) {
        if (!runnable(name)) return std::nullopt;
        // The result is made absolute because start changes folder before execve, where a relative
        // path would be looked up from the new place.
        return std::filesystem::absolute(name).lexically_normal().string();
    }
    const char* path = std::getenv("PATH");
    std::string_view dirs = path ? path : "/usr/local/bin:/usr/bin:/bin";
    while (true) {
        const auto colon = dirs.find(':');
        std::string dir(dirs.substr(0, colon));
        // An empty PATH entry, as in "/bin::/usr/bin", stands for the current folder by Unix
        // convention.
        if (dir.empty()) dir = ".";
        const std::string candidate = dir + "/" + name;
        if (runnable(candidate))
            return std::filesystem::absolute(candidate).lexically_normal().string();
        if (colon == std::string_view::npos) break;
        dirs.remove_prefix(colon + 1);
    }
    return std::nullopt;
}

std::optional<std::vector<std::string>> splitCommandLine(const std::string& text) {
    std::vector<std::string> words;
    std::string word;
    // Tracked apart from the word's text so that an empty pair of quotes still yields a word: prog
    // '' gives "prog" and "". Quotes do not end a word, so a'b c'd is the single word "ab cd".
    bool inWord = false;
    char quote = 0;
    for (std::size_t i = 0; i < text.size(); ++i) {
        const char c = text[i];
        if (quote == '\'') {
            if (c == '\'')
                quote = 0;
            else
                word += c;
        } else if (quote == '"') {
            if (c == '"')
                quote = 0;
            else if (c == '\\' && i + 1 < text.size() &&
                     std::strchr("\"\\$`", text[i + 1]) != nullptr)
                word += text[++i];
            else
                word += c;
        } else if (c == ' ' || c == '\t' || c == '\n') {
            if (inWord) words.push_back(word);
            word.clear();
            inWord = false;
        } else {
            inWord = true;
            if (c == '\'' || c == '"')
                quote = c;
            else if (c == '\\' && i + 1 < text.size())
                word += text[++i];
            else
                word += c;
        }
    }
    if (quote) return std::nullopt;
    if (inWord) words.push_back(word);
    return words;
}

// Nothing can be escaped inside single quotes, so a quote in the word closes the string, adds an
// escaped quote and opens it again. An empty word becomes '' and is not lost.
std::string shellQuote(const std::string& word) {
    std::string out = "'";
    for (char c : word) {
        if (c == '\'')
            out += "'\\''";
        else
            out += c;
    }
    return out + "'";
}

namespace {

// The lookup runs once, on the first call, and its answer is kept for the life of the process. A
// value that is no number or names a descriptor that is not open counts as no channel; parsed is
// reset to -1 since readInt may have stored part of a bad value.
int& reportDescriptor() {
    static int fd = [] {
        const char* value = std::getenv(ReportVariable);
        int parsed = -1;
        if (value && (!readInt(value, parsed) || fcntl(parsed, F_GETFD) == -1)) parsed = -1;
        unsetenv(ReportVariable);
        return parsed;
    }();
    return fd;
}

// Repeats after short writes and interruptions. Other errors drop the rest silently, so losing the
// reader of a report does not fail the job that sends it.
void writeAll(int fd, const char* data, std::size_t size) {
    while (size > 0) {
        const ssize_t n = write(fd, data, size);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) return;
        data += n;
        size -= static_cast<std::size_t>(n);
    }
}

// The state of one command while it runs. pid is positive from a successful start until
// runChildren has finished with the child, which can be later than reaped, because output may
// still be waiting in the pipes. A descriptor of -1 means that pipe is closed or was never made.
struct Running {
    pid_t pid = -1;
    bool reaped = false;
    int status = 0;
    std::chrono::steady_clock::time_point reapedAt;
    int out = -1, err = -1, report = -1;
    std::string pendingRecord;
};

void closeFd(int& fd) {
    if (fd >= 0) close(fd);
    fd = -1;
}

// Starts one command with its standard output and error (and report channel) on pipes.
bool start(const ChildCommand& command, Running& running, std::string& error) {
    int outPipe[2], errPipe[2], reportPipe[2] = {-1, -1};
    // Close-on-exec keeps children from inheriting each other's pipe ends; a stray write end held
    // by a sibling would delay the end-of-file runChildren waits for.
    if (pipe2(outPipe, O_CLOEXEC) != 0) {
        error = std::string("cannot make a pipe: ") + std::strerror(errno);
        return false;
    }
    if (pipe2(errPipe, O_CLOEXEC) != 0 ||
        (command.reportChannel && pipe2(reportPipe, O_CLOEXEC) != 0)) {
        error = std::string("cannot make a pipe: ") + std::strerror(errno);
        close(outPipe[0]);
        close(outPipe[1]);
        return false;
    }
    std::vector<char*> argv;
    for (const auto& a : command.argv) argv.push_back(const_cast<char*>(a.c_str()));
    argv.push_back(nullptr);
    // The child's environment, made before fork: only async-signal-safe calls happen after it.
    std::vector<std::string> environment;
    for (char** e = environ; *e; ++e) {
        // Any inherited channel variable is dropped so that a child sees only the one meant for
        // it. The test for '=' spares variables whose names merely begin the same way.
        if (std::strncmp(*e, ReportVariable, std::strlen(ReportVariable)) == 0 &&
            (*e)[std::strlen(ReportVariable)] == '=')
            continue;
        environment.emplace_back(*e);
    }
    // The channel keeps descriptor number 3 in the child.
    if (command.reportChannel) environment.push_back(std::string(ReportVariable) + "=3");
    // Pointers are taken once environment has stopped growing, since adding strings can move the
    // earlier ones.
    std::vector<char*> envp;
    for (auto& e : environment) envp.push_back(e.data());
    envp.push_back(nullptr);

    const pid_t pid = fork();
    if (pid < 0) {
        error = std::string("cannot start a process: ") + std::strerror(errno);
        for (int fd :
             {outPipe[0], outPipe[1], errPipe[0], errPipe[1], reportPipe[0], reportPipe[1]})
            if (fd >= 0) close(fd);
        return false;
    }
    if (pid == 0) {
        const int devnull = open("/dev/null", O_RDONLY);
        if (devnull >= 0) dup2(devnull, 0);
        dup2(outPipe[1], 1);
        // With inheritStderr the error pipe exists but goes unused: its write end closes at execve
        // and the parent simply reads end-of-file.
        if (!command.inheritStderr) dup2(errPipe[1], 2);
        if (command.reportChannel) dup2(reportPipe[1], 3);
        if (!command.directory.empty() && chdir(command.directory.c_str()) != 0) {
            const char message[] = "cannot enter the working folder\n";
            writeAll(2, message, sizeof message - 1);
            _exit(127);
        }
        // An ignored signal stays ignored across execve, and runChildren ignores SIGPIPE, so the
        // default is restored for the new program.
        signal(SIGPIPE, SIG_DFL);
        // PATH is not searched here, so argv[0] must already be a path. A failure now is past the
        // point where start can return false: the parent sees a started child that exits with 127
        // and explains itself on its error stream.
        execve(argv[0], argv.data(), envp.data());
        const char* why = std::strerror(errno);
        writeAll(2, "cannot run ", 11);
        writeAll(2, argv[0], std::strlen(argv[0]));
        writeAll(2, ": ", 2);
        writeAll(2, why, std::strlen(why));
        writeAll(2, "\n", 1);
        _exit(127);
    }
    // The parent must give up its write ends, or its reads would never reach end-of-file after the
    // child exits.
    close(outPipe[1]);
    close(errPipe[1]);
    if (command.reportChannel) close(reportPipe[1]);
    running.pid = pid;
    running.out = outPipe[0];
    running.err = errPipe[0];
    running.report = reportPipe[0];
    return true;
}

}  // namespace

namespace {

volatile sig_atomic_t writingFiles = 0;
volatile sig_atomic_t stopAsked = 0;

extern "C" void onTerm(int) {
    // _exit may be called from a signal handler, while exit may not. The status is 128 + 15 = 143,
    // the shell's convention for a process ended by SIGTERM.
    if (!writingFiles) _exit(128 + SIGTERM);
    stopAsked = 1;
}

}  // namespace

void stopGentlyOnTerm() {
    // Zero flags mean no SA_RESTART, so a blocking call can return early with EINTR when the
    // signal arrives; writeAll retries in that case.
    struct sigaction action {};
    action.sa_handler = onTerm;
    sigemptyset(&action.sa_mask);
    sigaction(SIGTERM, &action, nullptr);
}

void setWritingFiles(bool writing) { writingFiles = writing ? 1 : 0; }

bool stopRequested() { return stopAsked != 0; }

bool hasReportChannel() { return reportDescriptor() >= 0; }

// The NUL marks the end of a record for runChildren, so text must not contain one. Without a
// channel the call does nothing.
void sendRecord(char kind, const std::string& text) {
    const int fd = reportDescriptor();
    if (fd < 0) return;
    std::string record(1, kind);
    record += text;
    record += '\0';
    writeAll(fd, record.data(), record.size());
}

std::optional<std::size_t> runChildren(const std::vector<ChildCommand>& commands, int parallel,
                                       bool stopOnFailure, const ChildEvents& events,
                                       std::vector<ChildOutcome>& outcomes) {
    // A child that has gone away must not take this process with it through SIGPIPE.
    signal(SIGPIPE, SIG_IGN);
    outcomes.assign(commands.size(), ChildOutcome{});
    // Sized once and never resized, because the poll loop keeps pointers to the descriptors inside
    // it.
    std::vector<Running> running(commands.size());
    std::optional<std::size_t> firstFailure;
    std::size_t next = 0;
    int active = 0;
    parallel = std::max(1, parallel);

    // Only the first failure is recorded and triggers the stop. The children it signals are marked
    // stopped, so their own endings are not taken for failures later.
    const auto fail = [&](std::size_t index) {
        if (firstFailure) return;
        firstFailure = index;
        if (!stopOnFailure) return;
        for (std::size_t j = 0; j < running.size(); ++j) {
            if (j != index && running[j].pid > 0) {
                kill(running[j].pid, SIGTERM);
                outcomes[j].stopped = true;
            }
        }
    };

    while (true) {
        while (active < parallel && next < commands.size() && !(stopOnFailure && firstFailure)) {
            const std::size_t i = next++;
            std::string error;
            // A command that cannot start is reported through finished like any other, but the
            // callback's answer is ignored as it has failed already. It never becomes active.
            if (!start(commands[i], running[i], error)) {
                outcomes[i].err = error + "\n";
                if (events.finished) events.finished(i, outcomes[i]);
                fail(i);
                continue;
            }
            outcomes[i].started = true;
            ++active;
        }
        if (active == 0) break;

        std::vector<pollfd> fds;
        std::vector<std::pair<std::size_t, int*>> owners;
        for (std::size_t i = 0; i < running.size(); ++i) {
            for (int* fd : {&running[i].out, &running[i].err, &running[i].report}) {
                if (*fd < 0) continue;
                fds.push_back({*fd, POLLIN, 0});
                owners.emplace_back(i, fd);
            }
        }
        if (fds.empty()) {
            // Children may close all their pipes and keep running; a 20 ms pause keeps the wait
            // for their exit from spinning.
            usleep(20000);
        } else if (poll(fds.data(), fds.size(), 200) < 0 && errno != EINTR) {
            break;
        }
        for (std::size_t k = 0; k < fds.size(); ++k) {
            if (!(fds[k].revents & (POLLIN | POLLHUP | POLLERR))) continue;
            auto [i, fd] = owners[k];
            char buffer[65536];
            const ssize_t n = read(*fd, buffer, sizeof buffer);
            if (n < 0 && errno == EINTR) continue;
            if (n <= 0) {
                closeFd(*fd);
                continue;
            }
            if (fd == &running[i].out) {
                outcomes[i].out.append(buffer, static_cast<std::size_t>(n));
            } else if (fd == &running[i].err) {
                outcomes[i].err.append(buffer, static_cast<std::size_t>(n));
            } else {
                // Reads can split records anywhere. From "F12", NUL, "F1" this passes on 'F' with
                // "12" and keeps "F1" until the rest arrives.
                std::string& pending = running[i].pendingRecord;
                pending.append(buffer, static_cast<std::size_t>(n));
                std::size_t at = 0;
                for (std::size_t end; (end = pending.find('\0', at)) != std::string::npos;
                     at = end + 1) {
                    if (end > at && events.record)
                        events.record(i, pending[at], pending.substr(at + 1, end - at - 1));
                }
                pending.erase(0, at);
            }
        }
        // A child is done when it has exited and its pipes are closed. A descendant it left
        // behind may hold the pipes open: two seconds after the exit they are closed anyway.
        const auto now = std::chrono::steady_clock::now();
        for (std::size_t i = 0; i < running.size(); ++i) {
            Running& r = running[i];
            if (r.pid <= 0) continue;
            if (!r.reaped) {
                // WNOHANG keeps one running child from holding up the others' output.
                if (waitpid(r.pid, &r.status, WNOHANG) != r.pid) continue;
                r.reaped = true;
                r.reapedAt = now;
            }
            const bool open = r.out >= 0 || r.err >= 0 || r.report >= 0;
            if (open && now - r.reapedAt < std::chrono::seconds(2)) continue;
            closeFd(r.out);
            closeFd(r.err);
            closeFd(r.report);
            r.pid = -1;
            --active;
            ChildOutcome& o = outcomes[i];
            o.exited = WIFEXITED(r.status);
            o.exitCode = o.exited ? WEXITSTATUS(r.status) : -1;
            o.signal = WIFSIGNALED(r.status) ? WTERMSIG(r.status) : 0;
            bool good = o.succeeded();
            // The callback runs even for a child that exited with an error; it can turn success
            // into failure, not the reverse.
            if (events.finished && !events.finished(i, o)) good = false;
            if (!good && !o.stopped) fail(i);
        }
    }
    return firstFailure;
}

}  // namespace orvane::app
