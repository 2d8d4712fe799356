// Frame ranges and child processes: how orvane splits a shot over several processes of itself,
// runs renderers beside them, and hears from them how far they got.
#pragma once

#include <functional>
#include <optional>
#include <string>
#include <vector>

namespace orvane::app {

// Frames first, first + step, ... up to last (inclusive).
struct FrameRange {
    int first = 1;
    int last = 1;
    int step = 1;

    std::vector<int> frames() const;
    int count() const { return last < first ? 0 : (last - first) / step + 1; }
    // "A-B", with "xSTEP" when the step is not 1: the form --frames reads.
    std::string text() const;
};

// Reads "A", "A-B" or "A-BxSTEP" (frames may be negative: "-5--1"). Nullopt with a message for
// anything else, a reversed range or a step below 1.
std::optional<FrameRange> parseFrameRange(const std::string& text, std::string& error);

// Cuts the frames of `range` into at most `parts` contiguous ranges of the same step whose sizes
// differ by one at most, in frame order.
std::vector<FrameRange> splitFrameRange(const FrameRange& range, int parts);

// The processors this process may run on.
int processorCount();

// Reads a whole count ("--jobs 4", "--chunk 10"): nullopt with a message when it is not a whole
// number of at least 1.
std::optional<int> parseCount(const std::string& option, const std::string& text,
                              std::string& error);

// This program's own executable by its path, for scripts that run it elsewhere.
std::string selfExecutable();
// What this process runs copies of itself with: the very file it was started from, even when a
// new build has replaced it since.
constexpr const char* SelfImage = "/proc/self/exe";

// The executable a command's first word names: a path when it has a '/', else looked up on PATH.
// Nullopt when there is no such executable file.
std::optional<std::string> findExecutable(const std::string& name);

// Splits a command line typed by a user ("prman -progress", "aqsis -Progress 'a b'") into words:
// blanks separate words, single and double quotes group them, a backslash escapes one character.
// Nothing else of a shell: no variables, globs or redirections. Nullopt for an unclosed quote.
std::optional<std::vector<std::string>> splitCommandLine(const std::string& text);

// A shell word that stands for `word` exactly, whatever it holds: 'word', with each ' as '\''.
std::string shellQuote(const std::string& word);

// The report channel between a child orvane and the orvane that started it. A child started with
// a channel gets its descriptor in ORVANE_REPORT_FD and writes records to it: a kind letter, the
// text, a NUL. 'F': the export has moved to this frame; 'W': it wrote this file.
constexpr char FrameRecord = 'F';
constexpr char FileRecord = 'W';
// True when this process was started with a channel. The variable is taken out of the
// environment the first time this is asked, so that what this process starts does not inherit it.
bool hasReportChannel();
void sendRecord(char kind, const std::string& text);

// How a job this program started stops when another job fails: the starter sends SIGTERM. A
// job that is writing files at that moment must not leave one cut off, so while it writes (see
// Progress) SIGTERM only asks it to stop, and the export ends at its next frame the way a failed
// export does, with every file it opened ended; at any other moment the job ends at once.
// Installed by jobs that have a report channel.
void stopGentlyOnTerm();
void setWritingFiles(bool writing);
bool stopRequested();

struct ChildCommand {
    std::vector<std::string> argv;  // argv[0]: the executable's path
    std::string directory;          // where it runs; empty: here
    bool reportChannel = false;     // give it a report channel (ORVANE_REPORT_FD)
    bool inheritStderr = false;     // let it write to this process's standard error
};

struct ChildOutcome {
    bool started = false;  // false when it could not be run (then `err` says why)
    bool exited = false;   // false when a signal ended it
    int exitCode = -1;
    int signal = 0;
    bool stopped = false;  // ended by this runner because another child failed
    std::string out, err;

    bool succeeded() const { return exited && exitCode == 0; }
};

struct ChildEvents {
    // A record from a child's report channel.
    std::function<void(std::size_t child, char kind, const std::string& text)> record;
    // A child ended. Returning false counts it as failed even when it exited 0 (a renderer that
    // says it failed but exits 0).
    std::function<bool(std::size_t child, const ChildOutcome& outcome)> finished;
};

// Runs the commands, at most `parallel` at a time, in order. With `stopOnFailure` the first
// failure stops the others (SIGTERM) and starts no more; the outcomes of commands never started
// have `started` false and an empty `err`. Returns the index of the first child that failed,
// or nullopt when all succeeded.
std::optional<std::size_t> runChildren(const std::vector<ChildCommand>& commands, int parallel,
                                       bool stopOnFailure, const ChildEvents& events,
                                       std::vector<ChildOutcome>& outcomes);

}  // namespace orvane::app
