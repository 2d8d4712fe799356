#include "tests/import/import_files.h"

#include <unistd.h>

#include <cmath>
#include <cstring>
#include <fstream>
#include <stdexcept>

namespace import_test {

using namespace orvane;

ScratchDir::ScratchDir() {
    std::string pattern = (std::filesystem::temp_directory_path() / "import_tests_XXXXXX").string();
    if (!mkdtemp(pattern.data())) throw std::runtime_error("cannot make a scratch folder");
    dir_ = pattern;
}

ScratchDir::~ScratchDir() {
    std::error_code ignored;
    std::filesystem::remove_all(dir_, ignored);
}

std::string ScratchDir::write(const std::string& name, const std::string& text) const {
    const std::filesystem::path file = dir_ / name;
    std::ofstream(file, std::ios::binary) << text;
    return file.string();
}

namespace {

std::string base64(const std::vector<std::uint8_t>& bytes) {
    static const char Digits[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
    std::string out;
    for (std::size_t i = 0; i < bytes.size(); i += 3) {
        const std::uint32_t chunk = bytes[i] << 16 |
                                    (i + 1 < bytes.size() ? bytes[i + 1] << 8 : 0) |
                                    (i + 2 < bytes.size() ? bytes[i + 2] : 0);
        out += Digits[chunk >> 18 & 63];
        out += Digits[chunk >> 12 & 63];
        out += i + 1 < bytes.size() ? Digits[chunk >> 6 & 63] : '=';
        out += i + 2 < bytes.size() ? Digits[chunk & 63] : '=';
    }
    return out;
}

}  // namespace

Gltf::Gltf() {
    doc = {{"asset", {{"version", "2.0"}}},
           {"scene", 0},
           {"scenes", {{{"nodes", nlohmann::json::array()}}}},
           {"nodes", nlohmann::json::array()},
           {"meshes", nlohmann::json::array()},
           {"accessors", nlohmann::json::array()},
           {"bufferViews", nlohmann::json::array()}};
}

int Gltf::accessor(const void* data, std::size_t bytes, nlohmann::json description) {
    while (buffer_.size() % 4) buffer_.push_back(0);
    const std::size_t offset = buffer_.size();
    buffer_.resize(offset + bytes);
    std::memcpy(buffer_.data() + offset, data, bytes);
    doc["bufferViews"].push_back({{"buffer", 0}, {"byteOffset", offset}, {"byteLength", bytes}});
    description["bufferView"] = doc["bufferViews"].size() - 1;
    doc["accessors"].push_back(description);
    return static_cast<int>(doc["accessors"].size() - 1);
}

int Gltf::floats(const std::vector<float>& values, const char* type) {
    const std::size_t width = std::strcmp(type, "SCALAR") == 0 ? 1
                              : std::strcmp(type, "VEC2") == 0 ? 2
                              : std::strcmp(type, "VEC3") == 0 ? 3
                                                               : 4;
    nlohmann::json description = {
        {"componentType", 5126}, {"count", values.size() / width}, {"type", type}};
    if (width != 2) {  // positions and animation inputs must give their bounds
        std::vector<float> low(width, 1e30f), high(width, -1e30f);
        for (std::size_t i = 0; i < values.size(); ++i) {
            if (!std::isfinite(values[i])) continue;  // JSON has no infinities
            low[i % width] = std::min(low[i % width], values[i]);
            high[i % width] = std::max(high[i % width], values[i]);
        }
        description["min"] = low;
        description["max"] = high;
    }
    return accessor(values.data(), values.size() * sizeof(float), description);
}

int Gltf::indices(const std::vector<std::uint16_t>& values) {
    return accessor(values.data(), values.size() * sizeof(std::uint16_t),
                    {{"componentType", 5123}, {"count", values.size()}, {"type", "SCALAR"}});
}

std::string Gltf::text() const {
    nlohmann::json out = doc;
    out["buffers"] = {{{"byteLength", buffer_.size()},
                       {"uri", "data:application/octet-stream;base64," + base64(buffer_)}}};
    if (out["meshes"].empty()) out.erase("meshes");
    return out.dump();
}

std::string modelsDir() {
    const std::filesystem::path dir = ASSIMP_MODELS_DIR;
    return std::filesystem::is_directory(dir / "OBJ") ? dir.string() : std::string();
}

NodeArray nodesOf(Fn kind) {
    NodeArray out;
    for (const Node node : Scene::current().nodes())
        if (node.hasFn(kind)) out.push_back(node);
    return out;
}

Node named(const std::string& name) { return Scene::current().findNode(name); }

std::string nameOf(Node node) { return DependNodeFn(node).name().str(); }

Double3 double3(Node node, const std::string& attribute) {
    Double3 out{};
    const DependNodeFn fn(node);
    for (int i = 0; i < 3; ++i)
        (void)fn.findPlug(attribute + std::string(1, "XYZ"[i])).getValue(out[i]);
    return out;
}

}  // namespace import_test
