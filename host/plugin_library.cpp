// Loading plug-in libraries: interface-version check, entry points, initialisation and unloading.
#include "host/plugin_library.h"

#include <dlfcn.h>
#include <elf.h>
#include <fcntl.h>
#include <link.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstring>

#include "host/internal/access.h"
#include "host/plugin_data.h"

namespace orvane {

namespace {

using EntryPoint = Status (*)(PluginObject);

// Loads a plug-in in stages, each refusing with a message: the file's headers are checked against
// its size, the library is opened, its interface version and entry points are looked up, and only
// then does its own initialisation function run. The loader object takes over the handle and the
// plug-in's record only when every stage has passed, so a failed load leaves it empty and usable
// again. Unloading runs the other way: the plug-in's own clean-up, removal of its leftover
// translators, then closing the library. That order matters because the registry refers to both
// the library's code and the record.
std::string lastDlError() {
    const char* text = dlerror();
    return text ? text : "unknown error";
}

// ElfW: the header types of this process's own class (64-bit here).
using ElfHeader = ElfW(Ehdr);
using ProgramHeader = ElfW(Phdr);

// A short read counts as failure, so a true result means the whole structure was filled.
bool readAt(int fd, void* into, std::size_t bytes, off_t offset) {
    return ::pread(fd, into, bytes, offset) == static_cast<ssize_t>(bytes);
}

// Why the file at `path` can't be a shared library this process could load, or empty when it
// can (or can't be opened at all: dlopen then says why). dlopen maps a library by what its
// headers say, and a mapping that reaches past the end of a cut-short file kills the process
// with SIGBUS when touched, so the headers are checked against the file first.
std::string libraryProblem(const std::string& path) {
    const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) return std::string();
    // Closes the descriptor on every return below.
    struct Closer {
        int fd;
        ~Closer() { ::close(fd); }
    } closer{fd};
    struct stat info {};
    if (::fstat(fd, &info) != 0) return std::string();
    if (!S_ISREG(info.st_mode)) return "is not a regular file";
    const auto size = static_cast<unsigned long long>(info.st_size);
    ElfHeader header{};
    // A file shorter than the header fails the read, so the magic bytes are compared only when
    // present.
    if (!readAt(fd, &header, sizeof header, 0) || std::memcmp(header.e_ident, ELFMAG, SELFMAG) != 0)
        return "is not a shared library (no ELF header; " + std::to_string(size) + " bytes)";
    // The program's own header says what this machine runs.
    ElfHeader program{};
    const int self = ::open("/proc/self/exe", O_RDONLY | O_CLOEXEC);
    // Stays false when the program's own header can't be read; the byte-order and processor checks
    // are then skipped.
    const bool known = self >= 0 && readAt(self, &program, sizeof program, 0);
    if (self >= 0) ::close(self);
    // Class and byte order come before the other fields because they decide how those are laid
    // out; the identification bytes read the same in either case.
    if (header.e_ident[EI_CLASS] != (sizeof(void*) == 8 ? ELFCLASS64 : ELFCLASS32))
        return std::string("is a ") + (header.e_ident[EI_CLASS] == ELFCLASS32 ? "32" : "64") +
               "-bit library; this program is " + std::to_string(8 * sizeof(void*)) + "-bit";
    if (known && header.e_ident[EI_DATA] != program.e_ident[EI_DATA])
        return "is a library of the other byte order";
    if (header.e_type != ET_DYN)
        return "is an ELF file but not a shared library (type " + std::to_string(header.e_type) +
               ")";
    if (known && header.e_machine != program.e_machine)
        return "was built for another processor (ELF machine " + std::to_string(header.e_machine) +
               "; this program's is " + std::to_string(program.e_machine) + ")";
    auto cut = [&](unsigned long long needed) {
        return "is cut short: its headers describe " + std::to_string(needed) +
               " bytes, the file holds " + std::to_string(size);
    };
    // The loop below steps by sizeof(ProgramHeader), so the file's entry size has to equal it.
    if (header.e_phentsize != sizeof(ProgramHeader) || header.e_phnum == 0)
        return "has no program headers a loader can read";
    // With 64-bit headers at offset 64 and 9 entries of 56 bytes, the table ends at 568.
    const unsigned long long programHeadersEnd =
        header.e_phoff + static_cast<unsigned long long>(header.e_phnum) * sizeof(ProgramHeader);
    if (programHeadersEnd > size) return cut(programHeadersEnd);
    // Linkers usually put the section table near the end of the file, so it can reveal a cut that
    // the segments miss. A count of zero skips the check.
    if (header.e_shnum > 0) {
        const unsigned long long sectionsEnd =
            header.e_shoff + static_cast<unsigned long long>(header.e_shnum) * header.e_shentsize;
        if (sectionsEnd > size) return cut(sectionsEnd);
    }
    for (unsigned i = 0; i < header.e_phnum; ++i) {
        ProgramHeader segment{};
        if (!readAt(fd, &segment, sizeof segment,
                    static_cast<off_t>(header.e_phoff + i * sizeof(ProgramHeader))))
            return cut(programHeadersEnd);
        const unsigned long long end =
            static_cast<unsigned long long>(segment.p_offset) + segment.p_filesz;
        // The first test catches a sum that wrapped around. A segment at offset 8192 with 1280
        // file bytes ends at 9472, so a file of 8192 bytes is reported as cut. The size in memory
        // isn't used, since it may exceed what the file stores.
        if (end < segment.p_offset || end > size) return cut(end);
    }
    return std::string();
}

}  // namespace

bool PluginLibrary::load(const std::string& path, std::string& error) {
    if (handle_) {
        error = "plug-in " + path + ": this loader already holds " + path_;
        return false;
    }
    if (const std::string problem = libraryProblem(path); !problem.empty()) {
        error = "cannot load plug-in " + path + ": it " + problem;
        return false;
    }
    // Clears any older error, so that lastDlError reports this dlopen.
    dlerror();
    // RTLD_NOW makes an unresolved function fail here instead of at its first call. RTLD_LOCAL
    // keeps the library's symbols from resolving those of libraries loaded later; plug-ins share
    // the same entry point names.
    void* handle = dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL);
    if (!handle) {
        error = "cannot load plug-in " + path + ": " + lastDlError();
        return false;
    }
    // Used for each failure once the library is open. Messages are built as the host's own strings
    // before the call, so closing the library can't invalidate them.
    auto refuse = [&](const std::string& why) {
        dlclose(handle);
        error = why;
        return false;
    };
    dlerror();
    const auto* version = static_cast<const char*>(dlsym(handle, "orvaneInterfaceVersion"));
    if (!version) {
        return refuse("plug-in " + path +
                      " does not say which interface version it was built for (no "
                      "orvaneInterfaceVersion symbol)");
    }
    // The symbol is a character array; read at most a short, terminated text from it.
    const std::string versionText(version, strnlen(version, 32));
    // The text has to match exactly: a newer number is refused just as an older one is.
    if (versionText != ORVANE_INTERFACE_VERSION) {
        return refuse("plug-in " + path + " was built for interface version " + versionText +
                      "; this host speaks " ORVANE_INTERFACE_VERSION);
    }
    auto initialize = reinterpret_cast<EntryPoint>(dlsym(handle, "initializePlugin"));
    auto uninitialize = reinterpret_cast<EntryPoint>(dlsym(handle, "uninitializePlugin"));
    // Both are required before either is called, so no plug-in is initialised that couldn't be
    // uninitialised later.
    if (!initialize || !uninitialize) {
        return refuse("plug-in " + path + " has no " +
                      (!initialize && !uninitialize
                           ? std::string("initializePlugin or uninitializePlugin")
                       : !initialize ? std::string("initializePlugin")
                                     : std::string("uninitializePlugin")) +
                      " entry point");
    }

    // Allocated on its own because the plug-in's handle and its registry entries keep this
    // address; moving the pointer into data_ later leaves it unchanged.
    auto data = std::make_unique<PluginData>();
    // Set before initialisation, since registration copies the path into each translator's entry.
    data->path = path;
    Status status = Status::Failure;
    std::string thrown;
    // An exception leaves status at Failure, and its text is copied while the library is still
    // open.
    try {
        status = initialize(objectOf(data.get()));
    } catch (const std::exception& e) {
        thrown = std::string(": ") + e.what();
    } catch (...) {
        thrown = ": unknown exception";
    }
    if (!ok(status)) {
        // Whatever it registered before failing must not outlive its code.
        deregisterTranslatorsOf(*data);
        // An exception's text takes precedence; otherwise the last refused registration, if there
        // was one, explains the failure.
        return refuse("plug-in " + path + ": initializePlugin failed" +
                      (thrown.empty() && !data->refused.empty() ? ": " + data->refused : thrown));
    }
    protectFromOutput(path, "the plug-in library " + path + ", which the program has loaded");
    // From here the destructor is responsible for closing the library.
    handle_ = handle;
    path_ = path;
    data_ = std::move(data);
    return true;
}

// Does nothing after a failed load. The record is a member, so it is freed after this body and
// stays valid for uninitializePlugin and the clean-up.
PluginLibrary::~PluginLibrary() {
    if (!handle_) return;
    if (auto uninitialize = reinterpret_cast<EntryPoint>(dlsym(handle_, "uninitializePlugin"))) {
        try {
            uninitialize(objectOf(data_.get()));
        } catch (...) {
            // A destructor cannot report; the registry clean-up below still runs.
        }
    }
    // Runs after uninitializePlugin so the plug-in's own deregistrations still find their entries;
    // this removes what is left.
    deregisterTranslatorsOf(*data_);
    dlclose(handle_);
}

// Returns a reference, so the unloaded case needs a string that outlives the call. Also empty when
// the plug-in never constructed a PluginFn.
const std::string& PluginLibrary::vendor() const {
    static const std::string none;
    return data_ ? data_->vendor : none;
}

const std::string& PluginLibrary::version() const {
    static const std::string none;
    return data_ ? data_->version : none;
}

}  // namespace orvane
