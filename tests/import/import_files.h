// Helpers for the import tests: small glTF, 3DS, Collada and FBX files written from code, and
// reads of the imported scene.
#pragma once

#include <array>
#include <cstdint>
#include <filesystem>
#include <nlohmann/json.hpp>
#include <string>
#include <vector>

#include "host/scene.h"
#include "tests/support/scratch_dir.h"

namespace import_test {

using testkit::ScratchDir;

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

// A 3DS file with a two-triangle square of side 2 at the origin in the file's XZ plane (facing -Y),
// cameras and point lights. A camera's lens is 3DS's: 2400 divided by its horizontal angle in
// degrees. A moving camera gets two position keys in a keyframer section, which is how assimp
// comes to drop its target.
struct ThreeDsCamera {
    std::string name;
    std::array<float, 3> position, target;
    float lens = 2400.0f / 45;
    bool moving = false;
};
struct ThreeDsLight {
    std::string name;
    std::array<float, 3> position, color;
};
std::string threeDs(const std::vector<ThreeDsCamera>& cameras,
                    const std::vector<ThreeDsLight>& lights, bool square = true);

// A Collada document in `metre` metres per unit, Y up. `cameras` and `lights` are the insides of
// <library_cameras> and <library_lights>, `nodes` the insides of the visual scene.
std::string collada(double metre, const std::string& cameras, const std::string& lights,
                    const std::string& nodes);

// An ASCII FBX 7.4 document whose objects are `objects` (NodeAttribute and Model entries) linked
// by `connections` ("C:" lines).
std::string fbx(const std::string& objects, const std::string& connections);

// The models of Debian's assimp-testmodels package; empty when it is not installed.
std::string modelsDir();

// Nodes of the current scene with a function set of this kind, in creation order.
orvane::NodeArray nodesOf(orvane::Fn kind);
orvane::Node named(const std::string& name);
std::string nameOf(orvane::Node node);
orvane::Double3 double3(orvane::Node node, const std::string& attribute);

}  // namespace import_test
