// Output files that are whole or absent: written to a temporary beside the file and renamed over
// it once complete.
#pragma once

#include <string>

namespace fileio {

// One output being written. A regular file (or a name that does not exist yet) is written to a
// new temporary in the same folder, which commit() flushes to the disk and renames over the
// name, so readers see the old file or the new one, never a part. A failure, discard(), the
// destructor, and SIGINT, SIGTERM or SIGHUP while it is open remove the temporary and leave the
// old file as it was; after SIGKILL only the temporary (a hidden name ending in ".partial")
// can remain.
//
// Written directly, without a temporary: standard output (the path names what descriptor 1
// refers to, as /dev/stdout does), character devices, and FIFOs a process is reading (opened
// without blocking: a FIFO nobody reads is refused, it does not hang).
//
// A symbolic link to an existing file is written through: the temporary goes beside the file it
// points to and replaces that file, so the link stays. A link to nothing is refused, since it
// would make a file somewhere the name does not show. Directories, sockets and block devices are
// refused.
class ReplacingFile {
  public:
    ReplacingFile() = default;
    ~ReplacingFile();
    ReplacingFile(const ReplacingFile&) = delete;
    ReplacingFile& operator=(const ReplacingFile&) = delete;

    // Opens `path` as above. Returns 0 or an errno; problem() then holds what to tell the user
    // when strerror alone would mislead (a dangling link, a FIFO without a reader).
    [[nodiscard]] int open(const std::string& path);
    // Standard output, without opening anything; commit() leaves it open.
    void openStandardOutput();

    int fd() const { return fd_; }
    bool isOpen() const { return fd_ >= 0; }
    // Written in place (standard output, a device or a FIFO): what was written is out already.
    bool direct() const { return temporary_.empty(); }
    bool isStandardOutput() const { return standardOutput_; }
    // The temporary being written, empty when direct().
    const std::string& temporaryPath() const { return temporary_; }
    // Where the file ends up (a link's target), empty for standard output.
    const std::string& finalPath() const { return final_; }
    const std::string& problem() const { return problem_; }

    // Completes the file: the temporary is synced, closed and renamed over the final name; a
    // direct output is closed (standard output only flushed by the caller). Returns 0 or the
    // errno of the step that failed, and then removes the temporary.
    [[nodiscard]] int commit();
    // Closes without keeping anything: the temporary is removed.
    void discard();

  private:
    int openDirect(const std::string& path, bool fifo);

    int fd_ = -1;
    bool ownsFd_ = false;
    bool standardOutput_ = false;
    int slot_ = -1;  // the temporary's entry in the table the signal handler reads
    std::string temporary_;
    std::string final_;
    std::string problem_;
};

// True when `path` names the file, pipe or terminal that standard output is (as /dev/stdout
// does), so that messages must not go there.
bool namesStandardOutput(const std::string& path);

}  // namespace fileio
