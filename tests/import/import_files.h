// Helpers for the import tests: a scratch folder, small glTF files written from code, and
// reads of the imported scene.
#pragma once

#include <cstdint>
#include <filesystem>
#include <nlohmann/json.hpp>
#include <string>
#include <vector>

#include "host/scene.h"

namespace import_test {

// A fresh folder under the system's temporary folder, removed with the object.
class ScratchDir {
  public:
    ScratchDir();
    ~ScratchDir();
    ScratchDir(const ScratchDir&) = delete;
    ScratchDir& operator=(const ScratchDir&) = delete;
    // Writes `text` to `name` in the folder and returns the file's path.
    std::string write(const std::string& name, const std::string& text) const;
    std::string path(const std::string& name) const { return (dir_ / name).string(); }

  private:
    std::filesystem::path dir_;
};

// A glTF 2 document whose one buffer is inline (a base64 data URI). Add accessors, then fill
// nodes, meshes, cameras, animations in `doc` directly.
class Gltf {
  public:
    Gltf();
    int floats(const std::vector<float>& values, const char* type);  // accessor index
    int indices(const std::vector<std::uint16_t>& values);
    std::string text() const;
    nlohmann::json doc;

  private:
    int accessor(const void* data, std::size_t bytes, nlohmann::json description);
    std::vector<std::uint8_t> buffer_;
};

// The models of Debian's assimp-testmodels package; empty when it is not installed.
std::string modelsDir();

// Nodes of the current scene with a function set of this kind, in creation order.
orvane::NodeArray nodesOf(orvane::Fn kind);
orvane::Node named(const std::string& name);
std::string nameOf(orvane::Node node);
orvane::Double3 double3(orvane::Node node, const std::string& attribute);

}  // namespace import_test
