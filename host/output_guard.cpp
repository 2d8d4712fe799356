// The files that outputs must not replace.
#include <dlfcn.h>
#include <sys/stat.h>

#include <vector>

#include "host/file_translator.h"

namespace orvane {

namespace {

struct Protected {
    dev_t device;
    ino_t inode;
    std::string what;
};

std::vector<Protected>& protectedFiles() {
    static std::vector<Protected> files;
    return files;
}

void protect(const char* path, const std::string& what) {
    struct stat info {};
    if (path == nullptr || ::stat(path, &info) != 0) return;
    for (const Protected& p : protectedFiles()) {
        if (p.device == info.st_dev && p.inode == info.st_ino) return;
    }
    protectedFiles().push_back({info.st_dev, info.st_ino, what});
}

// The running program and this library are always protected: replacing a library that is
// mapped into the process makes it crash.
void protectOwnCode() {
    static bool done = false;
    if (done) return;
    done = true;
    protect("/proc/self/exe", "the running program");
    Dl_info self{};
    if (::dladdr(reinterpret_cast<void*>(&outputRefusal), &self) != 0)
        protect(self.dli_fname, "the host library the program runs on");
}

}  // namespace

void protectFromOutput(const String& fileName, const String& what) {
    protectOwnCode();
    protect(fileName.asChar(), what.str());
}

String outputRefusal(const String& fileName) {
    protectOwnCode();
    struct stat info {};
    if (fileName.empty() || ::stat(fileName.asChar(), &info) != 0) return String();
    // Standard output, devices and FIFOs are written in place and are never among these.
    if (!S_ISREG(info.st_mode)) return String();
    for (const Protected& p : protectedFiles()) {
        if (p.device == info.st_dev && p.inode == info.st_ino) return String("it is " + p.what);
    }
    return String();
}

}  // namespace orvane
