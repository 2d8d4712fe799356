// Scene files (JSON, docs/scene-format.md): reading them into a scene, saving a scene as one, and
// setting attributes from typed text. Built as the host's scene-file library, which the program
// and the tests link; plug-ins never do.
#pragma once

#include <cstddef>
#include <limits>
#include <string>

#include "host/scene.h"

namespace orvane {

// Loading replaces the current content of `scene` only when the whole file is valid; on failure
// `error` says what and where and the scene is unchanged.
[[nodiscard]] bool loadScene(Scene& scene, const std::string& fileName, std::string& error);
[[nodiscard]] bool loadSceneFromText(Scene& scene, const std::string& text,
                                     const std::string& sourceName, std::string& error);
[[nodiscard]] bool saveScene(const Scene& scene, const std::string& fileName, std::string& error);
std::string sceneToText(const Scene& scene);

// Saving with large arrays in a binary buffer beside the JSON ("Binary buffers").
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

// Sets "node.attribute" (node by name or |path) from text as a user types it, read by the
// attribute's type: "true"/"false" (also 1/0, yes/no, on/off), numbers, a frame for a time,
// "x y z", "x,y,z" or "[x, y, z]" for a triple, JSON arrays for arrays (as in scene files), the
// text itself for a string. A static value replaces any keys. False, with a message naming the
// node and attribute, for a missing node or attribute or a value that does not fit.
[[nodiscard]] bool setAttributeFromText(Scene& scene, const std::string& target,
                                        const std::string& text, std::string& error);

}  // namespace orvane
