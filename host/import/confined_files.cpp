// A model's reads kept to its own folder.
#include "host/import/confined_files.h"

#include <algorithm>
#include <cstring>

namespace orvane {

namespace fs = std::filesystem;

ConfinedFiles::ConfinedFiles(const std::string& modelFile) {
    // Importers look for a model's files beside the name they were given; a model reached through
    // a link also lies in its target's folder. Files in either may be read, and the model itself.
    std::error_code ec;
    const fs::path given = fs::absolute(modelFile, ec);
    if (ec) return;
    model_ = fs::weakly_canonical(given, ec);
    if (ec) return;
    folders_.push_back(fs::weakly_canonical(given.parent_path(), ec));
    if (ec) folders_.clear();
    if (model_.parent_path() != folders_.front()) folders_.push_back(model_.parent_path());
}

bool ConfinedFiles::allowed(const char* file) const {
    if (!file || folders_.empty()) return false;
    std::error_code ec;
    const fs::path resolved = fs::weakly_canonical(fs::absolute(file, ec), ec);
    bool inside = !ec && resolved == model_;
    for (const fs::path& folder : folders_) {
        if (inside || ec) break;
        // Inside means below the folder, component by component (not "/a/bc" for "/a/b").
        auto f = folder.begin(), r = resolved.begin();
        for (; f != folder.end() && r != resolved.end(); ++f, ++r)
            if (*f != *r) break;
        inside = f == folder.end();
    }
    // A file that exists must be a plain file: no device, pipe or folder.
    if (inside) {
        const fs::file_status status = fs::status(resolved, ec);
        if (!ec && fs::exists(status) && !fs::is_regular_file(status)) inside = false;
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
