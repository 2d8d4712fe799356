// Saving scene files with large arrays in a binary buffer beside the JSON (docs/scene-format.md,
// "Binary buffers"). The plain loadScene and saveScene are declared in host/scene.h.
#pragma once

#include <cstddef>
#include <limits>
#include <string>

#include "host/scene.h"

namespace orvane {

struct SaveOptions {
    // Arrays of more elements than this (points, normals, indices, numbers) go to the buffer
    // file; the default writes every array as text.
    std::size_t bufferAbove = std::numeric_limits<std::size_t>::max();
};

// The buffer file saveScene writes beside `fileName`: its name with ".json" replaced by ".bin"
// (".bin" added to other names).
std::string bufferFileFor(const std::string& fileName);

// Like saveScene; arrays above the options' size are written to bufferFileFor(fileName), which
// the JSON refers to. Both files are written beside their targets and renamed over them, the
// buffer first, so a failed save leaves the old pair whole.
[[nodiscard]] bool saveScene(const Scene& scene, const std::string& fileName,
                             const SaveOptions& options, std::string& error);

}  // namespace orvane
