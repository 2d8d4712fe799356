// A model's reads kept to its own folder.
#include "host/import/confined_files.h"

#include <algorithm>
#include <cstring>

namespace orvane {

namespace fs = std::filesystem;

ConfinedFiles::ConfinedFiles(const std::string& modelFile) {
    std::error_code ec;
    const fs::path model = fs::absolute(modelFile, ec);
    folder_ = fs::weakly_canonical(model.parent_path(), ec);
    if (ec) folder_.clear();
}

bool ConfinedFiles::allowed(const char* file) const {
    if (!file || folder_.empty()) return false;
    std::error_code ec;
    const fs::path resolved = fs::weakly_canonical(fs::absolute(file, ec), ec);
    bool inside = !ec;
    if (inside) {
        // Inside means below the folder, component by component (not "/a/bc" for "/a/b").
        auto f = folder_.begin(), r = resolved.begin();
        for (; f != folder_.end() && r != resolved.end(); ++f, ++r)
            if (*f != *r) break;
        inside = f == folder_.end();
        // A file that exists must be a plain file: no device, pipe or folder.
        const fs::file_status status = fs::status(resolved, ec);
        if (inside && !ec && fs::exists(status) && !fs::is_regular_file(status)) inside = false;
    }
    if (!inside && std::find(refused_.begin(), refused_.end(), file) == refused_.end())
        refused_.emplace_back(file);
    return inside;
}

bool ConfinedFiles::Exists(const char* file) const {
    return allowed(file) && DefaultIOSystem::Exists(file);
}

Assimp::IOStream* ConfinedFiles::Open(const char* file, const char* mode) {
    // Reading only: an importer has no business writing.
    if (!mode || std::strchr(mode, 'w') || std::strchr(mode, 'a') || std::strchr(mode, '+'))
        return nullptr;
    return allowed(file) ? DefaultIOSystem::Open(file, mode) : nullptr;
}

}  // namespace orvane
