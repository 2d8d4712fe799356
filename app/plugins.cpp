// Finding and loading the plug-ins the orvane program uses.
#include "app/plugins.h"

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <iostream>
#include <set>
#include <system_error>

// PluginLibrary's inline constructor needs the complete record type.
#include "host/plugin_data.h"
#include "host/plugin_library.h"

namespace orvane::app {

namespace fs = std::filesystem;

// Builds the list of plug-in files and loads them in order, handing the loaded libraries to the
// caller's LoadedPlugins. An explicit path is the sole candidate and its failure is the caller's
// error; otherwise candidates come from the program's folder and then the environment's folders,
// duplicates are dropped, and a failed load costs a warning.
std::string programDirectory() {
    std::error_code ec;
    const fs::path exe = fs::read_symlink("/proc/self/exe", ec);
    return ec ? std::string() : exe.parent_path().string();
}

bool loadPlugins(const std::optional<std::string>& explicitPath, LoadedPlugins& out,
                 std::string& error) {
    if (explicitPath) {
        // As on a command line, a name without a slash is a file here, not one for dlopen to
        // look for along the library path (which would find the build's copy).
        const std::string path =
            explicitPath->find('/') == std::string::npos ? "./" + *explicitPath : *explicitPath;
        out.searched.push_back(path);
        auto library = std::make_unique<PluginLibrary>();
        if (!library->load(path, error)) return false;
        out.libraries.push_back(std::move(library));
        return true;
    }
    std::vector<std::string> candidates;
    // An unknown program folder is skipped, as an empty one would make the path relative to the
    // current folder.
    if (const std::string dir = programDirectory(); !dir.empty()) {
        const fs::path beside = fs::path(dir) / "quillet.so";
        std::error_code ec;
        if (fs::exists(beside, ec)) candidates.push_back(beside.string());
    }
    if (const char* env = std::getenv("ORVANE_PLUGIN_PATH")) {
        const std::string list = env;
        std::size_t start = 0;
        while (start <= list.size()) {
            // The min turns "not found" into the end of the list. For "a::b" the pieces are "a",
            // "" and "b"; start then becomes 5, past the length of 4, and the loop ends.
            const std::size_t end = std::min(list.find(':', start), list.size());
            const std::string folder = list.substr(start, end - start);
            start = end + 1;
            if (folder.empty()) continue;
            std::error_code ec;
            std::vector<std::string> found;
            for (const auto& entry : fs::directory_iterator(folder, ec)) {
                if (entry.path().extension() == ".so" && entry.is_regular_file(ec)) {
                    found.push_back(entry.path().string());
                }
            }
            if (ec) {
                std::cerr << "orvane: warning: cannot read plug-in folder " << folder << ": "
                          << ec.message() << "\n";
            }
            // Directory order is unspecified, so sorting makes the load order repeatable.
            std::sort(found.begin(), found.end());
            candidates.insert(candidates.end(), found.begin(), found.end());
        }
    }
    std::set<std::string> seen;
    for (const auto& candidate : candidates) {
        std::error_code ec;
        const fs::path canonical = fs::canonical(candidate, ec);
        // Canonical paths expose links to the same file, and the first candidate wins. If the path
        // cannot be resolved, its plain text serves as the key.
        if (!seen.insert(ec ? candidate : canonical.string()).second) continue;
        out.searched.push_back(candidate);
        auto library = std::make_unique<PluginLibrary>();
        std::string message;
        if (library->load(candidate, message)) {
            out.libraries.push_back(std::move(library));
        } else {
            std::cerr << "orvane: warning: " << message << "\n";
        }
    }
    // True even when nothing was loaded, so callers that need a plug-in must look at
    // out.libraries.
    return true;
}

}  // namespace orvane::app
